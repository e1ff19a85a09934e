#!/bin/sh
# The messaging layer's cost per message beside a raw AF_UNIX socket pair: the time of a send
# and a receive of each, measured in the same run (Google Benchmark, median of the repetitions,
# and their ratio), then the system calls per message in the steady state, counted by strace -c
# over N messages of each (the set-up's calls spread over N; SPAN_BENCH_MESSAGES, 100000).
set -eu
cd "$(dirname "$0")/.."
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc 2>/dev/null || echo 2)" --target span_messaging_bench
bench=./build/host/bench/span_messaging_bench
pin=""
command -v taskset >/dev/null 2>&1 && pin="taskset -c ${SPAN_BENCH_CPU:-1}"
# shellcheck disable=SC2086
$pin "$bench" --benchmark_repetitions="${SPAN_BENCH_REPETITIONS:-9}" --benchmark_min_time=0.2 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null | awk -F, '
  /_median"?,/ { name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); ns[name] = $3 }
  END {
    raw = ns["messaging/raw_socketpair_40_bytes"]; ovra = ns["messaging/ovra_cleanup_request"]
    printf "send + receive: raw socket pair %.0f ns, messaging layer %.0f ns, ratio %.2f (goal: at most 1.30)\n", raw, ovra, ovra / raw
  }'
n=${SPAN_BENCH_MESSAGES:-100000}
command -v strace >/dev/null 2>&1 || { echo "strace not found: no system-call count"; exit 0; }
for kind in raw ovra; do
  out=$(mktemp)
  strace -f -c -o "$out" "$bench" --messages "$n" "$kind"
  awk -v n="$n" -v kind="$kind" '$NF == "total" { total = $4 } /sendmsg|recvmsg|sendto|recvfrom|poll|newfstatat|statx|lstat|stat$/ { detail = detail " " $NF "=" $4 }
    END { printf "%s: %.2f system calls per message (send + receive; goal: 2):%s\n", kind, total / n, detail }' "$out"
  rm -f "$out"
done
