#!/bin/sh
# Installs the build tree into a private prefix and uses it as a user would, with no
# LD_LIBRARY_PATH: builds a C client with pkg-config and a C++ client with
# find_package(span_utils) against the installed tree alone and runs them, and starts the
# installed tools. Every installed binary must find this install's libraries from where it
# lies ($ORIGIN), so the prefix runs wherever it is put.
# Usage: check_install.sh [--cc C_COMPILER] [--toolchain FILE] [--run 'EMULATOR ARGS'] BUILD_DIR
set -eu
cc=cc toolchain="" run=""
while [ $# -gt 1 ]; do
  case $1 in
    --cc) cc=$2 ;;
    --toolchain) toolchain=$2 ;;
    --run) run=$2 ;;
    *) break ;;
  esac
  shift 2
done
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LD_LIBRARY_PATH

fail() { echo "$*" >&2; exit 1; }
dynamic() { readelf -d "$1" | sed -n "s/.*($2).*\[\(.*\)\]/\1/p"; }
# shellcheck disable=SC2086
started() { $run "$@"; }

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libspan_utils.so' | head -n 1)")
[ "$(dynamic "$libdir/libspan_utils.so" SONAME)" = libspan_utils.so.1 ] ||
  fail "libspan_utils.so: SONAME $(dynamic "$libdir/libspan_utils.so" SONAME), not libspan_utils.so.1"

# Libraries find their neighbours, tools the libraries; none names a directory of the build.
for lib in "$libdir"/lib*.so.1; do
  [ "$(dynamic "$lib" RUNPATH)" = '$ORIGIN' ] || fail "$lib: RUNPATH '$(dynamic "$lib" RUNPATH)', not \$ORIGIN"
done
for tool in span-inspect fv_port_service; do
  binary=$prefix/bin/$tool
  [ -x "$binary" ] || fail "$tool is not installed under bin/"
  [ -f "$prefix/share/man/man1/$tool.1" ] || fail "$tool has no installed manual page"
  [ "$(dynamic "$binary" RUNPATH)" = "\$ORIGIN/../${libdir#"$prefix"/}" ] ||
    fail "$tool: RUNPATH '$(dynamic "$binary" RUNPATH)', not \$ORIGIN/../${libdir#"$prefix"/}"
  # It starts: the loader found every library it needs (or it would stop with status 127).
  status=0
  started "$binary" --help > "$work/help" 2>&1 || status=$?
  if [ "$status" -eq 127 ] || grep -q 'error while loading shared libraries' "$work/help"; then
    cat "$work/help" >&2; fail "installed $tool does not start"
  fi
  grep -q "usage: .*$tool" "$work/help" || { cat "$work/help" >&2; fail "installed $tool --help printed no usage"; }
done

# The C client as the README builds one: pkg-config's flags, and the prefix's libdir as the
# program's run-time path.
PKG_CONFIG_LIBDIR=$libdir/pkgconfig
export PKG_CONFIG_LIBDIR
# shellcheck disable=SC2046
$cc -std=c99 -Wall -Wextra -Werror -o "$work/c_client" "$source_dir/c_client.c" \
  $(pkg-config --cflags --libs span_utils) -Wl,-rpath,"$(pkg-config --variable=libdir span_utils)"
started "$work/c_client"

cmake -S "$source_dir/cxx_client" -B "$work/cxx" -DCMAKE_PREFIX_PATH="$prefix" \
  ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} >/dev/null
cmake --build "$work/cxx" >/dev/null
started "$work/cxx/cxx_client"
