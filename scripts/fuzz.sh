#!/bin/sh
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs each for a bounded time, seeded
# with its corpus under fuzz/corpus/. New inputs go to build/fuzz/, never into the source tree.
# Exits non-zero on the first crash, leak or sanitizer report.
#   ./scripts/fuzz.sh [seconds-per-target]   (default 20)
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-20}
./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target tlv_decode_fuzz tlv_encode_fuzz
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in tlv_decode tlv_encode; do
  work="build/fuzz/corpus/$target"
  mkdir -p "$work" build/fuzz/artifacts
  echo "==== fuzz $target for ${seconds}s"
  "./build/fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$target-" "$work" "fuzz/corpus/$target"
done
echo "==== fuzzing found nothing"
