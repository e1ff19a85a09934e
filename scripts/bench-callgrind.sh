#!/bin/sh
# Builds the host preset and counts instructions per operation for every benchmark case under
# callgrind: the figure that repeats on a noisy machine (a `rep movs` counts as one instruction,
# so set it beside the times of scripts/bench.sh). Arguments: [iterations [case-substring]], or
# --profile case-substring: where the instructions of the first matching case go, function by
# function (callgrind_annotate).
set -eu
profile=""
if [ "${1:-}" = "--profile" ]; then
  profile=1
  shift
  set -- 100 "${1:?--profile needs a case name}"
fi
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc 2>/dev/null || echo 2)" --target span_insn_count
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg" \
  ./build/host/bench/span_insn_count "${1:-20}" "${2:-}" >/dev/null 2>"$out/valgrind.log" ||
  { cat "$out/valgrind.log" >&2; exit 1; }
if [ -n "$profile" ]; then
  sed -n 's/^desc: Trigger: Client Request: \([^|]*\)|.*/\1: instructions per operation, function by function (self)/p' "$out/cg.1"
  callgrind_annotate --threshold=100 --inclusive=no --auto=no "$out/cg.1" |
    grep -E '^ *[0-9,]+ +\(' | grep -v '(100.0%)' |
    awk '{ ir = $1; gsub(",", "", ir); $1 = ""; printf "%10.1f %s\n", ir / '"$1"', $0 }'
  exit 0
fi
# Each case's dump is labelled "<case>|<iterations>|<bytes>"; dumps are numbered in run order.
i=1
while [ -f "$out/cg.$i" ]; do
  sed -n -e 's/^desc: Trigger: Client Request: //p' -e 's/^summary: //p' "$out/cg.$i" | paste -sd' '
  i=$((i + 1))
done | awk '
  { split($1, part, "|"); name[NR] = part[1]; bytes[NR] = part[3]; ir[NR] = $2 / part[2]
    if (part[1] ~ /^memcpy\//) copy[part[3]] = ir[NR] }
  END {
    printf "%-48s %7s %12s %8s\n", "case", "bytes", "Ir/op", "xmemcpy"
    for (i = 1; i <= NR; i++) {
      ratio = (bytes[i] in copy && copy[bytes[i]] > 0) ? sprintf("%.2f", ir[i] / copy[bytes[i]]) : "-"
      printf "%-48s %7d %12.1f %8s\n", name[i], bytes[i], ir[i], ratio
    }
  }'
sed -n 's/: not counted: /: not counted: /p' "$out/valgrind.log" >&2
