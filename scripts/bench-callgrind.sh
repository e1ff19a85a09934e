#!/bin/sh
# Builds the host preset and counts instructions per operation for every benchmark case under
# callgrind: the figure that repeats on a noisy machine (a `rep movs` counts as one instruction,
# so set it beside the times of scripts/bench.sh). Each case is also set against its floor
# (bench/floor.h: the hand-written codec of the session-interface record; for the conversions,
# the clearing copy), counted in the same run.
#   bench-callgrind.sh [--before REV] [iterations [case-substring]]
#     --before REV: the same cases with the platform layers (the TLV engine) of REV as well, side
#     by side with the working tree's
#   bench-callgrind.sh --profile case-substring: where the instructions of the first matching
#     case go, function by function (callgrind_annotate)
set -eu
profile="" before=""
if [ "${1:-}" = "--profile" ]; then
  profile=1
  shift
  set -- 100 "${1:?--profile needs a case name}"
fi
if [ "${1:-}" = "--before" ]; then
  before=${2:?--before needs a revision}
  shift 2
fi
cd "$(dirname "$0")/.."
. ./scripts/bench-common.sh

# count TREE FILE: builds TREE's host preset and writes its counts to FILE.
count() {
  build_driver "$1" host
  rm -f "$out"/cg*
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" \
    "$1/build/host/bench/span_insn_count" "$iterations" "$filter" >/dev/null 2>"$out/valgrind.log" ||
    { cat "$out/valgrind.log" >&2; exit 1; }
  # Each case's dump is labelled "<case>|<iterations>|<bytes>|<floor>"; dumps are numbered in run order.
  i=1
  while [ -f "$out/cg.$i" ]; do
    sed -n -e 's/^desc: Trigger: Client Request: //p' -e 's/^summary: //p' "$out/cg.$i" | paste -sd' '
    i=$((i + 1))
  done | awk '{ split($1, part, "|"); printf "%s|%s|%s|%.1f\n", part[1], part[3], part[4], $2 / part[2] }' >"$2"
  sed -n 's/: not counted: /: not counted: /p' "$out/valgrind.log" >&2
}

iterations=${1:-20} filter=${2:-}
if [ -n "$profile" ]; then
  build_driver . host
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" \
    ./build/host/bench/span_insn_count "$iterations" "$filter" >/dev/null 2>"$out/valgrind.log" ||
    { cat "$out/valgrind.log" >&2; exit 1; }
  sed -n 's/^desc: Trigger: Client Request: \([^|]*\)|.*/\1: instructions per operation, function by function (self)/p' "$out/cg.1"
  callgrind_annotate --threshold=100 --inclusive=no --auto=no "$out/cg.1" |
    grep -E '^ *[0-9,]+ +\(' | grep -v '(100.0%)' |
    awk '{ ir = $1; gsub(",", "", ir); $1 = ""; printf "%10.1f %s\n", ir / '"$iterations"', $0 }'
  exit 0
fi
bench_report "x86_64, callgrind: instructions per call"
