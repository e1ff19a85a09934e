#!/bin/sh
# Writes the seeds of the fuzz targets that read peer bytes from real ones: the records in
# network form and the FIB, ACL and FC-forwarding messages that tests/cross_endian/wire_sample
# writes, each behind the bytes that make its target read it that way; the field and bounded
# targets take the golden encodings of tlv_decode. Seeds of the same name are overwritten;
# regression inputs are left alone, and so are the encodings and messages of other versions
# (record_adapters/, and peer_msg/'s *_older_* and *_newer_*), which tests/span/version_skew_test.cc
# holds to what they claim. With --check, writes them elsewhere and fails unless the corpus holds them.
#   ./scripts/fuzz-seeds.sh [build-dir]          (default build/host, wire_sample built first)
#   ./scripts/fuzz-seeds.sh --check WIRE_SAMPLE  (what the corpus_seeds_current test runs)
set -eu
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "${1:-}" = --check ]; then
  wire_sample=$2
  out="$work/corpus"
else
  build=${1:-build/host}
  cmake --build "$build" --target wire_sample >/dev/null
  wire_sample="$build/tests/cross_endian/wire_sample"
  out=fuzz/corpus
fi
mkdir "$work/wire"
"$wire_sample" write "$work/wire"

# seed TARGET NAME PREFIX FILE: the file behind the leading bytes PREFIX spells (\0nnn octal).
seed() {
  mkdir -p "$out/$1"
  { printf '%b' "$3"; cat "$4"; } > "$out/$1/$2"
}
# Adapter byte (0 FIB, 1 ACL, 2 FC forwarding), then the selector, big-endian: the v1 forms'
# 545, 544 and 1, and 0 for the TLV forms.
seed peer_msg fib_v1 '\000\000\000\002\041' "$work/wire/fib_v1.msg"
seed peer_msg fib_tlv '\000\000\000\000\000' "$work/wire/fib_tlv.msg"
seed peer_msg acl_v1 '\001\000\000\002\040' "$work/wire/acl_v1.msg"
seed peer_msg acl_tlv '\001\000\000\000\000' "$work/wire/acl_tlv.msg"
seed peer_msg fcfwd_v1 '\002\000\000\000\001' "$work/wire/fcfwd_v1.msg"
seed peer_msg fcfwd_tlv '\002\000\000\000\000' "$work/wire/fcfwd_tlv.msg"
# Record byte: 0 the session interface, 1 the source port.
seed ntoh ssn_if_hw_prg_info '\000' "$work/wire/ssn_if.net"
seed ntoh src_port_cfg '\001' "$work/wire/src_port.net"
for name in vsan_bitset ssn_if_hw_prg_info ssn_hw_prg_info per_mod_hw_counters hw_counters_payload; do
  seed tlv_fields "$name" '' "fuzz/corpus/tlv_decode/$name"
  seed tlv_bounded "$name" '' "fuzz/corpus/tlv_decode/$name"
done
# A walk over fields 3 to 6 only: record byte 1 + 5 * (3 + 8 * 4).
tail -c +2 fuzz/corpus/tlv_decode/ssn_if_hw_prg_info > "$work/ssn_if.tlv.bare"
seed tlv_fields ssn_if_hw_prg_info_fields_3_to_6 '\0260' "$work/ssn_if.tlv.bare"

if [ "$out" = fuzz/corpus ]; then
  echo "seeds written under fuzz/corpus/"
  exit 0
fi
stale=0
for f in "$out"/*/*; do
  rel=${f#"$out"/}
  cmp -s "$f" "fuzz/corpus/$rel" || { echo "fuzz/corpus/$rel: not what scripts/fuzz-seeds.sh writes" >&2; stale=1; }
done
[ "$stale" -eq 0 ] && echo "every seed is what the records and messages encode to today"
exit "$stale"
