#!/bin/sh
# Installs the build tree into a private prefix, then checks that prefix as its users would use
# it (check_prefix.sh, which takes the options that follow BUILD_DIR).
# Usage: check_install.sh BUILD_DIR [check_prefix.sh options]
set -eu
build_dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
"$(dirname "$0")/check_prefix.sh" "$@" "$work/prefix"
