#!/bin/sh
# Builds the host preset and times every benchmark case, printing one table: the median ns per
# operation over the repetitions, its ratio to memcpy of as many bytes and to a byte-swapping
# copy, both measured in the same run, and the targets. Extra arguments go to Google Benchmark
# (e.g. --benchmark_filter=counters). Pinned to one CPU when taskset is there; the repetitions
# are interleaved in random order, so that a burst of load on a shared machine spreads over
# every case instead of skewing one ratio.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc 2>/dev/null || echo 2)" --target span_bench
pin=""
command -v taskset >/dev/null 2>&1 && pin="taskset -c ${SPAN_BENCH_CPU:-1}"
# shellcheck disable=SC2086
exec $pin ./build/host/bench/span_bench --benchmark_repetitions="${SPAN_BENCH_REPETITIONS:-9}" \
  --benchmark_min_time=0.05 --benchmark_min_warmup_time=0.01 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"
