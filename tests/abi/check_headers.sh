#!/bin/sh
# Compiles, for each public header, a file that includes that header alone: as every C and C++
# standard the headers promise, with each compiler given, warnings as errors under -pedantic.
# A client's own flags must never be what rejects our header.
# Usage: check_headers.sh --c 'COMPILER [FLAGS]' ... --cxx 'COMPILER [FLAGS]' ... -I DIR ... HEADER...
set -u
c_compilers="" cxx_compilers="" includes=""
while [ $# -gt 0 ]; do
  case $1 in
    --c) c_compilers="$c_compilers|$2"; shift 2 ;;
    --cxx) cxx_compilers="$cxx_compilers|$2"; shift 2 ;;
    -I) includes="$includes -I$2"; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] && [ -n "$c_compilers" ] && [ -n "$cxx_compilers" ] || { echo "usage: $0 --c CC --cxx CXX -I DIR HEADER..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0 checked=0
# compile LANGUAGE-SUFFIX COMPILERS STANDARDS HEADER
compile() {
  suffix=$1 standards=$3 included=$4
  printf '#include <%s>\n' "$included" > "$work/only.$suffix"
  old_ifs=$IFS; IFS='|'; set -- $2; IFS=$old_ifs
  for compiler in "$@"; do
    [ -n "$compiler" ] || continue
    for std in $standards; do
      checked=$((checked + 1))
      # shellcheck disable=SC2086
      if ! $compiler -std="$std" -pedantic -Wall -Wextra -Werror $includes -c "$work/only.$suffix" \
           -o "$work/only.o" 2>"$work/err"; then
        echo "FAILED: $compiler -std=$std, a file that includes only <$included>:" >&2
        cat "$work/err" >&2
        failed=$((failed + 1))
      fi
    done
  done
}
for header in "$@"; do
  compile c "$c_compilers" "c99 c11 c17" "$header"
  compile cc "$cxx_compilers" "c++11 c++14 c++17 c++20" "$header"
done
echo "$checked compilations of $*: $failed failed"
[ "$failed" -eq 0 ]
