#!/bin/sh
# Builds the benchmark cases for the 32-bit big-endian PowerPC target (preset ppc) and counts the
# instructions per call of each under qemu-ppc, in the table of scripts/bench-callgrind.sh: the
# switch's own instruction set beside the host's.
#   bench-ppc.sh [--before REV] [case-substring]
#     --before REV: the same cases with the platform layers (the TLV engine) of REV as well
#
# Method: qemu-ppc -singlestep -d exec,nochain translates one guest instruction per block and
# logs each block as it runs: one "Trace" line per executed instruction (Debian's qemu-user
# ships no instruction-counting plugin). The whole process is traced, start-up included, so each
# case runs twice, with 1 and with 1 + k calls of its operation, and the difference over k is the
# count per call (k = 200, fewer for the large counters payloads); every other step of the two
# runs is the same. Limits: it counts instructions, not cycles (a cache miss, a mispredicted
# branch or a pipeline stall on the switch's core weighs no more than any other instruction); the
# C library is the cross sysroot's, whose memcpy may differ from the switch's; parsing the
# iteration count adds a few instructions to one run of the two, well under one per call.
set -eu
qemu="qemu-ppc -L /usr/powerpc-linux-gnu"
# --one DRIVER CASE BYTES FLOOR K: one case's line (run in parallel by count below).
if [ "${1:-}" = "--one" ]; then
  traced() {
    $qemu -singlestep -d exec,nochain -D /dev/fd/3 "$1" "$2" "$3" 3>&1 >/dev/null 2>/dev/null | grep -c '^Trace'
  }
  one=$(traced "$2" 1 "$3") more=$(traced "$2" $((1 + $6)) "$3")
  awk -v a="$one" -v b="$more" -v k="$6" -v l="$3|$4|$5" 'BEGIN { printf "%s|%.1f\n", l, (b - a) / k }'
  exit 0
fi
before=""
if [ "${1:-}" = "--before" ]; then
  before=${2:?--before needs a revision}
  shift 2
fi
filter=${1:-}
here=$(cd "$(dirname "$0")" && pwd)/bench-ppc.sh
cd "$(dirname "$0")/.."
. ./scripts/bench-common.sh

# count TREE FILE: builds TREE's ppc preset and writes its counts to FILE, in the report's order.
count() {
  build_driver "$1" ppc
  driver=$1/build/ppc/bench/span_insn_count
  # The baselines and floors stay whatever the filter, so that every ratio has its divisor.
  $qemu "$driver" --list | awk -F'|' -v f="$filter" 'index($1, f) || $1 ~ /^(memcpy|floor|clear_copy)\//' >"$out/cases"
  awk -F'|' '{ k = int(200000 / $2); k = k > 200 ? 200 : k < 2 ? 2 : k
               printf "%s\n%s\n%s\n%s\n%s\n", "'"$driver"'", $1, $2, $3, k }' "$out/cases" |
    tr '\n' '\0' | xargs -0 -n 5 -P "${SPAN_JOBS:-8}" "$here" --one >"$out/unordered"
  awk -F'|' 'FNR == NR { line[$1] = $0; next } $1 in line { print line[$1] }' "$out/unordered" "$out/cases" >"$2"
}

bench_report "PowerPC (32-bit big-endian), qemu-ppc: instructions per call"
