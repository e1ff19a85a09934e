#!/bin/sh
# Installs the Debian packages that the build, tests, benchmarks and tools need.
# Run as root on a fresh Debian machine; otherwise it prints what to install.
set -eu
packages="cmake g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-powerpc-linux-gnu qemu-user clang libclang-rt-14-dev valgrind abigail-tools
  nanopb libnanopb-dev libprotobuf-c-dev protobuf-c-compiler python3"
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
