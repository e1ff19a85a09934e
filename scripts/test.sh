#!/bin/sh
# Builds and runs every test: the x86_64 host, the host under ASan+UBSan, the 32-bit
# big-endian PowerPC target under qemu-user, and the host under ThreadSanitizer; then runs the
# fuzz targets briefly (clang, libFuzzer, ASan+UBSan). Exits non-zero on the first failure.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

for preset in host asan ppc tsan; do
  echo "==== $preset: configure, build, test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "==== cross-endian: the host and big-endian builds read each other's bytes"
tests/cross_endian/check.sh build/host/tests/wire_sample \
  "qemu-ppc -L /usr/powerpc-linux-gnu build/ppc/tests/wire_sample"
./scripts/fuzz.sh 15
echo "==== all test runs passed"
