#!/bin/sh
# Installs the build tree into a private prefix, then builds and runs a C client with
# pkg-config and a C++ client with find_package(span_utils) against what was installed.
set -eu
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libspan_utils.so' | head -n 1)")
soname=$(readelf -d "$libdir/libspan_utils.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = "libspan_utils.so.1" ] || { echo "unexpected SONAME: $soname" >&2; exit 1; }

PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$work/c_client" "$source_dir/c_client.c" $(pkg-config --cflags --libs span_utils)
LD_LIBRARY_PATH=$libdir "$work/c_client"

cmake -S "$source_dir/cxx_client" -B "$work/cxx" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cxx" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/cxx/cxx_client"
