#!/bin/sh
# Uses an installed span_utils as its users would, with no LD_LIBRARY_PATH: the library's
# SONAME, run-time paths and needed libraries, the tools (started, and span-inspect decoding a payload), a C
# client built with pkg-config and a C++ client built with find_package(span_utils), against
# the installed tree alone. Every installed binary must find the install's libraries from where
# it lies ($ORIGIN), so a prefix runs wherever it is put.
# Usage: check_prefix.sh [--cc C_COMPILER] [--toolchain FILE] [--run 'EMULATOR ARGS'] [--system]
#                        [--unpacked ORIGINAL_PREFIX] PREFIX
#   --system: PREFIX is where the system's own compilers, pkg-config and CMake look (/usr, as
#   the Debian packages install it); the clients are then built with no search paths given.
#   --unpacked: PREFIX holds a tree installed for ORIGINAL_PREFIX (packages unpacked with
#   dpkg-deb -x), so pkg-config is told where its prefix now lies, as a user who moved it would.
set -eu
cc=cc toolchain="" run="" system="" unpacked=""
while [ $# -gt 1 ]; do
  case $1 in
    --cc) cc=$2; shift ;;
    --toolchain) toolchain=$2; shift ;;
    --run) run=$2; shift ;;
    --system) system=1 ;;
    --unpacked) unpacked=$2; shift ;;
    *) break ;;
  esac
  shift
done
prefix=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH

fail() { echo "$prefix: $*" >&2; exit 1; }
dynamic() { readelf -d "$1" | sed -n "s/.*($2).*\[\(.*\)\]/\1/p"; }
# shellcheck disable=SC2086
started() { $run "$@"; }

library=$(find "$prefix/lib" -maxdepth 2 -name libspan_utils.so | head -n 1)
[ -n "$library" ] || fail "no libspan_utils.so under lib/"
libdir=$(dirname "$library")
[ "$(dynamic "$library" SONAME)" = libspan_utils.so.1 ] ||
  fail "libspan_utils.so: SONAME $(dynamic "$library" SONAME), not libspan_utils.so.1"

# Libraries find their neighbours, tools the libraries; none names a directory of the build.
# No library needs the C++ runtime: a C client loads none of it.
for lib in "$libdir"/libspan_*.so.1; do
  [ "$(dynamic "$lib" RUNPATH)" = '$ORIGIN' ] || fail "$lib: RUNPATH '$(dynamic "$lib" RUNPATH)', not \$ORIGIN"
  needed=$(dynamic "$lib" NEEDED | paste -sd' ')
  case " $needed " in
    *" libstdc++"* | *" libgcc_s"*) fail "$lib needs the C++ runtime: NEEDED $needed" ;;
  esac
done
tool_runpath="\$ORIGIN/../${libdir#"$prefix"/}"
for tool in span-inspect fv_port_service fv_port_request; do
  binary=$prefix/bin/$tool
  [ -x "$binary" ] || fail "$tool is not installed under bin/"
  ls "$prefix/share/man/man1/$tool.1"* >/dev/null 2>&1 || fail "$tool has no manual page under share/man/man1/"
  [ "$(dynamic "$binary" RUNPATH)" = "$tool_runpath" ] ||
    fail "$tool: RUNPATH '$(dynamic "$binary" RUNPATH)', not $tool_runpath"
  # It starts: the loader found every library it needs (or it would stop with status 127).
  status=0
  started "$binary" --help > "$work/help" 2>&1 || status=$?
  if [ "$status" -eq 127 ] || grep -q 'error while loading shared libraries' "$work/help"; then
    cat "$work/help" >&2; fail "$tool does not start"
  fi
  grep -qi "usage: .*$tool" "$work/help" || { cat "$work/help" >&2; fail "$tool --help printed no usage"; }
done
echo '00000000 01000010 0000002a 80000000' | started "$prefix/bin/span-inspect" request cleanup > "$work/cleanup"
grep -Eq '^ +8 +4 +vsan_id +42 +0x0000002a$' "$work/cleanup" ||
  { cat "$work/cleanup" >&2; fail "span-inspect did not decode a cleanup payload"; }

# The C client as the README builds one: pkg-config's flags and, in a prefix of one's own, the
# prefix's libdir as the program's run-time path. The .pc names its prefix; a tree unpacked
# elsewhere is given its new place, as a user who moved it would.
cmake_prefix="" rpath=""
pc() { pkg-config "$@"; }
if [ -z "$system" ]; then
  PKG_CONFIG_LIBDIR=$libdir/pkgconfig
  export PKG_CONFIG_LIBDIR
  pc_prefix=$(pc --variable=prefix span_utils)
  [ "$pc_prefix" = "${unpacked:-$prefix}" ] || fail "span_utils.pc: prefix=$pc_prefix, not ${unpacked:-$prefix}"
  [ -z "$unpacked" ] || pc() { pkg-config --define-variable=prefix="$prefix" "$@"; }
  rpath="-Wl,-rpath,$(pc --variable=libdir span_utils)"
  cmake_prefix=$prefix
fi
case " $(pc --cflags span_utils) " in
  *span/platform*) fail "span_utils.pc puts the layers' own header names on every client's path: $(pc --cflags span_utils)" ;;
esac
# shellcheck disable=SC2046,SC2086
$cc -std=c99 -Wall -Wextra -Werror -o "$work/c_client" "$source_dir/c_client.c" $(pc --cflags --libs span_utils) $rpath
started "$work/c_client"
# span_platform.pc: the layers alone, their headers by their own names.
cat > "$work/layers.c" <<'EOF'
#include <bitset/bitset.h>
#include <if_index/if_index.h>
#include <ovra/ovra.h>
#include <tlvu/tlvu.h>
int main(void) { return ovra_runtime_dir()[0] == '/' ? 0 : 1; }
EOF
# shellcheck disable=SC2046,SC2086
$cc -std=c99 -Wall -Wextra -Werror -o "$work/layers" "$work/layers.c" $(pc --cflags --libs span_platform) $rpath
started "$work/layers" || fail "a client of span_platform.pc failed"

# The C++ client with find_package(span_utils) and, for another target, the toolchain file
# installed beside the CMake package.
installed_toolchain=$libdir/cmake/span_utils/toolchain-powerpc-linux-gnu.cmake
[ -f "$installed_toolchain" ] || fail "no toolchain file in $libdir/cmake/span_utils/"
if [ -n "$toolchain" ]; then
  cmp -s "$toolchain" "$installed_toolchain" || fail "$installed_toolchain differs from $toolchain"
  toolchain=$installed_toolchain
fi
cmake -S "$source_dir/cxx_client" -B "$work/cxx" ${cmake_prefix:+-DCMAKE_PREFIX_PATH="$cmake_prefix"} \
  ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} >/dev/null
cmake --build "$work/cxx" >/dev/null
started "$work/cxx/cxx_client"
