#!/bin/sh
# Checks the Debian packages that scripts/package.sh built, then uses them as their users would:
# - each architecture's packages are exactly the expected ones, each holding exactly its files,
#   built for that architecture;
# - the amd64 packages are installed with dpkg in a private mount namespace whose /usr, /etc and
#   /var are overlays that vanish with it (the build machine's own system is never written),
#   and used there from the system's directories (../install/check_prefix.sh --system /usr);
#   where no such namespace can be made (a container, a chroot), they are used unpacked, as
#   the powerpc packages are;
# - the powerpc packages are unpacked into a directory and used from there under qemu.
# Usage: check_packages.sh PACKAGE_DIR   (holding amd64/ and powerpc/, as package.sh leaves them)
set -eu
packages=$(cd "$1" && pwd)
tests=$(cd "$(dirname "$0")/.." && pwd)
check_prefix=$tests/install/check_prefix.sh
toolchain=$tests/../cmake/toolchain-powerpc-linux-gnu.cmake
work=$(mktemp -d "$packages/check.XXXXXX")
trap 'rm -rf "$work"' EXIT
layers="bitset if_index ovra tlvu"
tools="span-inspect fv_port_service fv_port_request"
# The demo client and the peer-message builder it uses, as the -dev package ships them.
examples="span_demo.c peer_msg_build.c peer_msg_build.h"

fail() { echo "check_packages: $*" >&2; exit 1; }

# contents PACKAGE MULTIARCH: the files (not directories) that the package must hold.
contents() {
  lib=usr/lib/$2
  doc=usr/share/doc/$1
  echo "$doc/changelog.gz $doc/copyright"
  case $1 in
    libspan-utils1) echo "$lib/libspan_utils.so.1 $lib/libspan_utils.so.1.0.0" ;;
    libspan-utils-dev)
      echo "usr/include/span/span_utils.h $lib/libspan_utils.so $lib/pkgconfig/span_utils.pc"
      for f in span_utilsConfig span_utilsConfigVersion span_utils_targets span_utils_targets-none \
               toolchain-powerpc-linux-gnu; do
        echo "$lib/cmake/span_utils/$f.cmake"
      done
      for f in $examples; do echo "$doc/examples/$f"; done ;;
    libspan-platform-dev)
      echo "$lib/pkgconfig/span_platform.pc"
      for layer in $layers; do echo "usr/include/span/platform/$layer/$layer.h $lib/libspan_$layer.so"; done ;;
    span-utils-tools)
      for tool in $tools; do echo "usr/bin/$tool usr/share/man/man1/$tool.1.gz"; done ;;
    libspan-if-index1)
      echo "$lib/libspan_if_index.so.1 $lib/libspan_if_index.so.1.0.0 usr/share/lintian/overrides/$1" ;;
    libspan-*1)
      layer=$(echo "${1#libspan-}" | sed 's/1$//; s/-/_/g')
      echo "$lib/libspan_$layer.so.1 $lib/libspan_$layer.so.1.0.0" ;;
  esac
}

# check_arch ARCH MULTIARCH ELF_MACHINE ELF_CLASS ELF_DATA: names, contents and ELF headers.
check_arch() {
  dir=$packages/$1
  expected="libspan-utils1 libspan-utils-dev libspan-platform-dev span-utils-tools"
  for layer in $layers; do expected="$expected libspan-$(echo "$layer" | tr _ -)1"; done
  built=$(cd "$dir" && ls -- *.deb | grep -v -- '-dbgsym_' | sed "s/_.*//" | sort | paste -sd' ')
  [ "$built" = "$(echo "$expected" | tr ' ' '\n' | sort | paste -sd' ')" ] ||
    fail "$1: built [$built], expected [$expected]"
  mkdir -p "$work/$1"
  for package in $expected; do
    deb=$(ls "$dir/${package}_"*"_$1.deb")
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$1" ] || fail "$deb is not for $1"
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub("^\\./", "", $6); print $6 }' | sort > "$work/has"
    contents "$package" "$2" | tr ' ' '\n' | sort > "$work/wants"
    diff "$work/wants" "$work/has" > "$work/diff" ||
      { sed -e 's/^</  missing:/' -e 's/^>/  unexpected:/' "$work/diff" | grep '^  ' >&2; fail "$package ($1): files differ"; }
    dpkg-deb -x "$deb" "$work/$1"
  done
  for elf in "$work/$1/usr/lib/$2"/libspan_*.so.1.0.0 "$work/$1/usr/bin"/*; do
    readelf -h "$elf" > "$work/elf"
    grep -q "Machine: *$3" "$work/elf" && grep -q "Class: *$4" "$work/elf" && grep -q "Data: *.*$5" "$work/elf" ||
      fail "$elf is not $3 $4 $5"
  done
  echo "check_packages: $1: $(echo "$expected" | wc -w) packages, each with exactly its files, built for $3"
}

check_arch amd64 x86_64-linux-gnu 'Advanced Micro Devices X86-64' ELF64 'little endian'
check_arch powerpc powerpc-linux-gnu PowerPC ELF32 'big endian'

# amd64: dpkg -i in a private mount namespace, over overlays that only it sees. A container or a
# chroot may allow neither (no mount namespace, / not a mount point, no overlay on its file
# system): then the unpacked packages are used from where they lie instead, with no mount.
overlay_root() {
  unshare --mount sh -eu -c '
    mount --make-rprivate /
    for dir in usr etc var; do
      mkdir "$1/$dir.upper" "$1/$dir.work"
      mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$1/$dir.upper,workdir=$1/$dir.work" "/$dir"
    done
    shift
    "$@"
  ' sh "$@"
}
mkdir "$work/probe"
if overlay_root "$work/probe" true 2>"$work/probe.err"; then
  overlay_root "$work" sh -eu -c '
    ls "$2"/*.deb | grep -v -- -dbgsym_ | xargs dpkg -i > "$1/dpkg.log" 2>&1 || { cat "$1/dpkg.log" >&2; exit 1; }
    "$3" --system /usr
  ' sh "$work" "$packages/amd64" "$check_prefix"
  echo "check_packages: amd64: installed with dpkg (in a private mount namespace) and used from /usr"
else
  echo "check_packages: amd64: no private mount namespace with overlays here ($(tail -n 1 "$work/probe.err")), so not installed with dpkg: used unpacked instead"
  "$check_prefix" --unpacked /usr "$work/amd64/usr"
  echo "check_packages: amd64: unpacked and used from there"
fi

# The example that the -dev package ships builds against the packages as they are, with the
# flags of their pkg-config files.
amd64=$work/amd64/usr
examples_dir=$amd64/share/doc/libspan-utils-dev/examples
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$work/span_demo" "$examples_dir/span_demo.c" "$examples_dir/peer_msg_build.c" \
  $(PKG_CONFIG_LIBDIR=$amd64/lib/x86_64-linux-gnu/pkgconfig pkg-config --define-variable=prefix="$amd64" \
    --cflags --libs span_utils span_platform)
echo "check_packages: amd64: the shipped example builds against the packages"

# powerpc: the unpacked packages, their binaries and clients run under qemu.
"$check_prefix" --cc powerpc-linux-gnu-gcc --toolchain "$toolchain" --run "qemu-ppc -L /usr/powerpc-linux-gnu" \
  --unpacked /usr "$work/powerpc/usr"
echo "check_packages: powerpc: unpacked and used from there under qemu"
