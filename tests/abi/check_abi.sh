#!/bin/sh
# Compares the ABI of a built libspan_utils.so with the baseline checked in under abi/, as
# libabigail sees it through the public header. An incompatible change fails; a compatible
# one (an added function, say) is shown and passes until the baseline is renewed with
# scripts/abi-baseline.sh.
# Usage: check_abi.sh LIBRARY BASELINE PUBLIC_HEADER_DIR
set -u
library=$1
baseline=$2
headers=$3
[ -f "$baseline" ] || { echo "no ABI baseline at $baseline: run scripts/abi-baseline.sh" >&2; exit 1; }
abidiff --headers-dir2 "$headers" --drop-private-types "$baseline" "$library" > "${TMPDIR:-/tmp}/abidiff.$$" 2>&1
status=$?
report=$(cat "${TMPDIR:-/tmp}/abidiff.$$"); rm -f "${TMPDIR:-/tmp}/abidiff.$$"
# abidiff's status is a bit field: 1 error, 2 usage error, 4 ABI change, 8 incompatible change.
if [ $((status & 3)) -ne 0 ]; then
  echo "abidiff failed ($status):" >&2; echo "$report" >&2; exit 1
fi
if [ $((status & 8)) -ne 0 ]; then
  echo "incompatible ABI change against $baseline:" >&2; echo "$report" >&2; exit 1
fi
if [ $((status & 4)) -ne 0 ]; then
  echo "compatible ABI change against $baseline (renew it with scripts/abi-baseline.sh):"
  echo "$report"
fi
echo "ABI of $(basename "$library") compatible with $(basename "$baseline")"
