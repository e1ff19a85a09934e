#!/bin/sh
# Records and messages written by the big-endian build are read by the little-endian build,
# and the other way round: both must write identical bytes and read identical records.
# Usage: check.sh HOST_WIRE_SAMPLE "PPC_RUNNER PPC_WIRE_SAMPLE"
set -eu
host=$1
ppc=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/host" "$work/ppc"
"$host" write "$work/host"
# shellcheck disable=SC2086
$ppc write "$work/ppc"
for f in "$work/host"/*; do
  cmp "$f" "$work/ppc/$(basename "$f")"
done
"$host" read "$work/host" > "$work/host_reads_host.txt"
"$host" read "$work/ppc" > "$work/host_reads_ppc.txt"
# shellcheck disable=SC2086
$ppc read "$work/host" > "$work/ppc_reads_host.txt"
diff "$work/host_reads_host.txt" "$work/host_reads_ppc.txt"
diff "$work/host_reads_host.txt" "$work/ppc_reads_host.txt"
echo "cross-endian: $(ls "$work/host" | wc -l) files byte-identical, $(wc -l < "$work/host_reads_host.txt") records read alike"
