#!/bin/sh
# Builds and runs every test: the x86_64 host, the host under ASan+UBSan, the 32-bit big-endian
# PowerPC target under qemu-user and the host under ThreadSanitizer; compares the bytes that the
# host and big-endian builds write; fuzzes each target briefly (clang, libFuzzer, ASan+UBSan);
# then builds the Debian packages for amd64 and powerpc and checks and uses them.
# One line per step; each step's output goes to its log under build/logs/. It stops at the first
# failure with the end of that step's log, and otherwise ends with each build's test summary.
#   SPAN_JOBS=N ./scripts/test.sh   (parallel jobs; default: every CPU)
set -eu
cd "$(dirname "$0")/.."
logs=build/logs
rm -rf "$logs"
mkdir -p "$logs"
jobs=${SPAN_JOBS:-$(nproc 2>/dev/null || echo 2)}
export SPAN_JOBS="$jobs"

# step NAME COMMAND...: runs COMMAND with its output in build/logs/NAME.log, which $log then names.
step() {
  name=$1
  shift
  log=$logs/$(echo "$name" | tr ' /' '-_').log
  printf '%-44s' "$name"
  start=$(date +%s)
  if "$@" >"$log" 2>&1; then
    echo "ok  $(($(date +%s) - start)) s"
  else
    echo "FAILED after $(($(date +%s) - start)) s"
    echo "---- the end of $log:" >&2
    tail -n 60 "$log" >&2
    exit 1
  fi
}
summary=""
# note LINE: a line for the closing summary.
note() { summary="$summary$1
"; }

step "install-deps" ./scripts/install-deps.sh
passed=0 failed=0
for preset in host asan ppc tsan; do
  step "$preset configure" cmake --preset "$preset"
  step "$preset build" cmake --build --preset "$preset" -j "$jobs"
  step "$preset test" ctest --preset "$preset" -j "$jobs"
  result=$(grep -E '^[0-9]+% tests passed' "$log")
  note "$preset: $result"
  count=$(echo "$result" | sed -n 's/.* \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p')
  failed=$((failed + ${count% *})) passed=$((passed + ${count#* } - ${count% *}))
done
step "cross-endian bytes" tests/cross_endian/check.sh build/host/tests/cross_endian/wire_sample \
  "qemu-ppc -L /usr/powerpc-linux-gnu build/ppc/tests/cross_endian/wire_sample"
step "fuzz 15 s per target" ./scripts/fuzz.sh 15
note "fuzz: $(sed -n 's/^==== //p' "$log" | tail -n 1)"
for arch in amd64 powerpc; do
  step "package $arch" ./scripts/package.sh "$arch"
  note "lintian $arch: $(grep -cE '^E: ' "build/package/$arch/lintian.txt") errors, $(grep -cE '^W: ' "build/package/$arch/lintian.txt") warnings (build/package/$arch/lintian.txt)"
done
step "packages: contents, install, clients" tests/package/check_packages.sh build/package

echo
printf '%s' "$summary"
echo "logs: $logs/ (the packages' builds: build/package/<arch>/build.log)"
echo "total: $passed passed, $failed failed"
