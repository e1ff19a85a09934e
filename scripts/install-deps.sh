#!/bin/sh
# Installs the Debian packages that a command needs, by profile:
#   demo     scripts/demo.sh: a C and C++ compiler, CMake and the JSON headers span-inspect
#            builds with, nothing else
#   package  scripts/package.sh: Debian's packaging tools (build-essential, which
#            dpkg-buildpackage requires, among them), git (the packaged files are those git
#            tracks), the cross toolchain, the packages' build dependencies (their tests
#            included) and qemu to run the powerpc ones
#   full     (the default) all of the above, and what the tests, benchmarks and fuzzing need
# Run as root on a fresh Debian machine; otherwise it prints what to install.
#   ./scripts/install-deps.sh [demo|package|full]
set -eu
demo="cmake g++ make nlohmann-json3-dev"
package="$demo build-essential git pkg-config dpkg-dev debhelper lintian crossbuild-essential-powerpc
  qemu-user googletest clang abigail-tools"
case ${1:-full} in
  demo) packages=$demo ;;
  package) packages=$package ;;
  full) packages="$package libgtest-dev libgmock-dev libbenchmark-dev g++-powerpc-linux-gnu
    libclang-rt-14-dev valgrind nanopb libnanopb-dev libprotobuf-c-dev protobuf-c-compiler python3
    strace" ;;
  *) echo "usage: $0 [demo|package|full]" >&2; exit 2 ;;
esac
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages:$missing" >&2
  echo "install them with: sudo apt-get update && sudo apt-get install -y$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
# shellcheck disable=SC2086
apt-get install -y --no-install-recommends $missing
