#!/bin/sh
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs each for a bounded time, seeded
# with its corpus under fuzz/corpus/. New inputs go to build/fuzz/, never into the source tree.
# Exits non-zero on the first crash, leak or sanitizer report. The targets are those that
# fuzz/CMakeLists.txt lists, which its fuzz_targets target builds.
#   ./scripts/fuzz.sh [seconds-per-target]   (default 20; e.g. 600 for a long run)
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-20}
./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzz_targets
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ran=0
for binary in build/fuzz/fuzz/*_fuzz; do
  target=$(basename "$binary" _fuzz)
  work="build/fuzz/corpus/$target"
  mkdir -p "$work" build/fuzz/artifacts
  echo "==== fuzz $target for ${seconds}s"
  "$binary" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$target-" "$work" "fuzz/corpus/$target"
  ran=$((ran + 1))
done
[ "$ran" -gt 0 ] || { echo "no fuzz targets built" >&2; exit 1; }
echo "==== fuzzing found nothing in $ran targets"
