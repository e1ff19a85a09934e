// The cases: the baselines, the library's exported functions and the peers' codecs. A case of a
// new function is one row in all_cases(); the preparations below build and check its inputs.
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "bench_case.h"
#include "bitset/bitset.h"
#include "floor.h"
#include "if_index/if_index.h"
#include "peers/peers.h"
#include "sample_records.h"
#include "tlvu/tlvu.h"

namespace span_bench {

// Builds the table of benchmark cases, with the routines that set up their inputs and the
// operations that get measured. A driver takes a row from all_cases(), constructs a workspace for
// it, runs the row's preparation and then repeats its operation. The two meet in the workspace: a
// preparation fills the inputs (`host`, `net`, `enc`, `payload`), and the operation reads them and
// writes to the result areas (`back`, `out`, `payload_back`), so that the next repetition finds
// the same inputs. Operations report no errors; a wrong result has to be caught in the
// preparation, which ends the run through fail().
[[noreturn]] void fail(const bench_case &c, const char *what) {
    std::fprintf(stderr, "%s: %s\n", c.name.c_str(), what);
    std::abort();
}

namespace {

// These come to 544 and 532 bytes. The names of the memcpy cases and of the floors spell the sizes
// out, so a change of either record's layout means changing those strings as well.
constexpr std::size_t kRecordBytes = sizeof(span_ssn_if_hw_prg_info_t);
constexpr std::size_t kPortBytes = sizeof(span_src_port_cfg_t);

byte_buffer aligned_bytes(std::size_t n) {
    constexpr std::size_t kAlign = 64;
    // The size is rounded up to a multiple of the alignment, which C11 asks of aligned_alloc: 12
    // bytes become 64, 76 become 128. The memory comes back uninitialised and is released with
    // std::free by the buffer's deleter.
    auto *p = static_cast<std::uint8_t *>(std::aligned_alloc(kAlign, (n + kAlign - 1) / kAlign * kAlign));
    if (p == nullptr) std::abort();
    return byte_buffer(p);
}

template <class T>
bool same_bytes(const T &a, const T &b) {
    // Compares the object's raw bytes, so padding, if T had some, would count too. The 544-byte
    // record has none: its fields add up to 32 bytes ahead of the 512 bytes of bits.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
T to_big(T v) {
    // Big-endian hosts and single bytes need no swap. The last branch takes whatever size is left,
    // so T must be an integer of 1, 2 or 4 bytes; on a little-endian host 0x0A0000AA becomes
    // 0xAA00000A.
    if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1) {
        return v;
    } else if constexpr (sizeof(T) == 2) {
        return __builtin_bswap16(v);
    } else {
        return __builtin_bswap32(v);
    }
}

// Writes a pattern that depends on the position, so that a shifted or partly copied bit set shows
// up in a comparison. With step 37 the bytes start 11, 48, 85, and at i = 7 the sum 270 is cut to
// 14. An odd step runs through all 256 byte values before the pattern repeats; the two callers
// pass different steps, so their bit sets differ.
void fill_vsans(vsan_bitset_t &set, unsigned step) {
    set.size = SPAN_VSAN_BITSET_BYTES;
    for (std::size_t i = 0; i < sizeof set.bits; ++i) set.bits[i] = static_cast<std::uint8_t>(i * step + 11);
}

// Every field distinct and non-zero, so that no codec can skip one (proto3 leaves zeros out).
void fill_if_info(span_ssn_if_hw_prg_info_t &r) {
    r = span_test::distinct_ssn_if_hw_prg_info();
    fill_vsans(r.f13_vsans, 37);
}

// Both conversions are checked before either is timed: network form, then back to `host`.
template <class R>
void check_network_form(const workspace &w, const R &host, R &net, R &back,
                        std::uint32_t (*hton)(R *, const R *), std::uint32_t (*ntoh)(R *, const R *)) {
    // The order matters: ntoh reads the `net` that hton has just written. A non-zero return from
    // either one stops the chain and fails the case, as does a difference in the bytes at the end.
    if (hton(&net, &host) != 0 || ntoh(&back, &net) != 0 || !same_bytes(back, host))
        fail(w.c, "network form does not convert back");
}

// Leaves the record in host form in both `host` and `back`, and in network form in `net`. Since
// `back` already equals `host` afterwards, a preparation that goes on to test a decoder has to
// clear `back` first.
void prepare_record(workspace &w) {
    fill_if_info(w.host);
    check_network_form(w, w.host, w.net, w.back, span_ssn_if_hw_prg_info_hton, span_ssn_if_hw_prg_info_ntoh);
}

// Does for the port record what prepare_record does for the interface record, in the separate
// port_* members, so a message preparation can call both without one disturbing the other.
void prepare_port(workspace &w) {
    auto &r = w.port_host;
    r.byte0 = 1;
    r.byte1 = 2;
    r.byte2 = 3;
    r.if_index_a = 0x0A0000AA;
    r.if_index_b = 0x0B0000BB;
    r.word = 0x0C0C0C0C;
    fill_vsans(r.vsans, 29);
    check_network_form(w, w.port_host, w.port_net, w.port_back, span_src_port_cfg_hton, span_src_port_cfg_ntoh);
}

void prepare_counters(workspace &w) {
    auto &p = w.counters();
    p.f1_u32 = 0x01010101;
    p.f2_u32 = 0x02020202;
    // The count must match the number of entries written below, and both must match the n for
    // which the workspace allocated its 12 + 4 n bytes; a larger n here would write past the end
    // of the payload.
    p.f3_count = w.c.n;
    // The product wraps at 32 bits, and because the multiplier is odd, different i give different
    // counters. The first three are 1, 2654435762 and 1013904227, so the values spread over the
    // 32-bit range and do not stay small.
    for (std::uint32_t i = 0; i < w.c.n; ++i) p.f4_entries[i].f1_counter = i * 2654435761u + 1;
}

// A peer's decode must give back what its encode was given before either is timed.
void prepare_peer_if_info(workspace &w) {
    // Needs a row whose `codec` is set, since it is dereferenced below; the same holds for
    // prepare_peer_counters and the op_peer_ functions.
    prepare_record(w);
    w.enc_len = w.c.codec->encode_if_info(w.host, w.enc.get(), w.buffer_cap);
    // prepare_record left `back` equal to `host`. Without this reset a decoder that wrote nothing
    // would pass the comparison.
    w.back = {};
    if (w.enc_len == 0 || !w.c.codec->decode_if_info(w.enc.get(), w.enc_len, w.back) ||
        !same_bytes(w.back, w.host))
        fail(w.c, "decode does not give back the encoded record");
}

// No reset is needed before this decode: the workspace constructor zeroed `payload_back`, while
// the payload starts with non-zero words. The comparison covers payload_bytes, for instance 76
// bytes at n = 16, because sizeof would not give the length of a record with a variable tail.
void prepare_peer_counters(workspace &w) {
    prepare_counters(w);
    w.enc_len = w.c.codec->encode_counters(w.counters(), w.enc.get(), w.buffer_cap);
    if (w.enc_len == 0 || !w.c.codec->decode_counters(w.enc.get(), w.enc_len, w.counters_back(), w.c.n) ||
        std::memcmp(w.payload_back.get(), w.payload.get(), w.payload_bytes) != 0)
        fail(w.c, "decode does not give back the encoded payload");
}

// The memcpy baselines: as many bytes as the case handles, between two 64-byte aligned buffers.
void prepare_copy(workspace &w) {
    // The source goes into `enc` and the copy into `out`, both buffer_cap bytes long. The largest
    // case copies 262156 bytes (n = 65536) out of a capacity of 1052672, and the fixed 4096 bytes
    // cover the record cases, whose n is 0.
    for (std::size_t i = 0; i < w.c.bytes; ++i) w.enc[i] = static_cast<std::uint8_t>(i * 13 + 1);
    w.copy_src = w.enc.get();
    w.copy_dst = w.out.get();
    w.copy_bytes = w.c.bytes;
}

void op_memcpy(workspace &w) { std::memcpy(w.copy_dst, w.copy_src, w.copy_bytes); }

// What a conversion that clears its destination's bit set before it copies costs at the least.
void op_clear_copy(workspace &w) {
    // Clears all copy_bytes, the fields ahead of the bit set included, so the same bytes are
    // written twice.
    std::memset(w.copy_dst, 0, w.copy_bytes);
    std::memcpy(w.copy_dst, w.copy_src, w.copy_bytes);
}

// What converting the record by hand costs: every u16 and u32 swapped, the bits copied.
void op_bswap_copy(workspace &w) {
    const auto &s = w.host;
    auto &d = w.back;
    d.f1_if_index = to_big(s.f1_if_index);
    d.f2_if_index = to_big(s.f2_if_index);
    d.f3_u8 = s.f3_u8;
    d.f4_u8 = s.f4_u8;
    d.f5_u8 = s.f5_u8;
    d.f6_u8 = s.f6_u8;
    d.f7_u16 = to_big(s.f7_u16);
    d.f8_u16 = to_big(s.f8_u16);
    d.f9_u16 = to_big(s.f9_u16);
    d.f10_u16 = to_big(s.f10_u16);
    d.f11_u32 = to_big(s.f11_u32);
    d.f12_if_index = to_big(s.f12_if_index);
    // The size is an integer and gets swapped like the fields above; the bits are a byte array,
    // which has no byte order, and are copied as they stand.
    d.f13_vsans.size = to_big(s.f13_vsans.size);
    std::memcpy(d.f13_vsans.bits, s.f13_vsans.bits, w.vsan_bytes);
}

// The TLV functions take 32-bit capacities. The largest buffer, 1052672 bytes at n = 65536, fits
// with room to spare.
std::uint32_t cap32(const workspace &w) { return static_cast<std::uint32_t>(w.buffer_cap); }

// The TLV engine that the tests and clients link may still be the placeholder that refuses
// every call; its encodings are measured once it encodes.
const char *tlv_engine_placeholder() {
    // Asks for the encoded size of an empty bit set with a valid size; a result of 0 is read as a
    // refusal. The text returned is a string literal, so callers may keep the pointer. Being the
    // `unavailable` hook of the TLV rows, it has to work without a workspace.
    vsan_bitset_t set{};
    set.size = SPAN_VSAN_BITSET_BYTES;
    return span_vsan_bitset_get_tlv_sz(&set) == 0 ? "the TLV engine refuses every call (placeholder)" : nullptr;
}

// Our encoding must decode back to the record, and be as long as the size query says, before
// either is timed.
void prepare_tlv_if_info(workspace &w) {
    // Leaves the engine's encoding in `enc` and its length in `enc_len`, the input of the decode,
    // field, walk and floor cases. The encode cases write to `out`, so this encoding survives
    // their repetitions.
    prepare_record(w);
    std::uint32_t written = 0;
    if (span_ssn_if_hw_prg_info_to_tlv(&w.host, w.enc.get(), cap32(w), kRecordBytes, &written, 0) != 0)
        fail(w.c, "the record does not encode");
    w.enc_len = written;
    if (span_ssn_if_hw_prg_info_get_tlv_sz(&w.host) != written) fail(w.c, "the size query differs from the encoding");
    // `back` still holds the record from prepare_record, so it is cleared to make the decoder
    // produce all of it.
    w.back = {};
    // The decoder takes the address of a pointer to its destination. The comparison below looks at
    // `back` itself and not at `ref`, so a result placed elsewhere would fail the case.
    void *ref = &w.back;
    if (span_ssn_if_hw_prg_info_to_struct(&ref, w.enc.get(), written, TLVU_DECODE_INIT) != 0 ||
        !same_bytes(w.back, w.host))
        fail(w.c, "decode does not give back the encoded record");
}

void prepare_tlv_counters(workspace &w) {
    prepare_counters(w);
    std::uint32_t written = 0;
    // The structure's size is passed as payload_bytes, 12 + 4 n, because the entries follow the
    // fixed part and the type alone does not tell how many there are.
    if (span_hw_counters_payload_to_tlv(&w.counters(), w.enc.get(), cap32(w),
                                        static_cast<std::uint32_t>(w.payload_bytes), &written, 0) != 0)
        fail(w.c, "the payload does not encode");
    w.enc_len = written;
    // Decodes into `payload_back`, which the constructor zeroed, so matching bytes can only come
    // from the decoder.
    void *ref = w.payload_back.get();
    if (span_hw_counters_payload_to_struct(&ref, w.enc.get(), written, TLVU_DECODE_INIT) != 0 ||
        std::memcmp(w.payload_back.get(), w.payload.get(), w.payload_bytes) != 0)
        fail(w.c, "decode does not give back the encoded payload");
}

void op_tlv_encode_counters(workspace &w) {
    // The result is dropped: prepare_tlv_counters has made the same call on the same payload, with
    // `enc` as its destination, and checked it.
    std::uint32_t written = 0;
    (void)span_hw_counters_payload_to_tlv(&w.counters(), w.out.get(), cap32(w),
                                          static_cast<std::uint32_t>(w.payload_bytes), &written, 0);
}

void op_tlv_decode_counters(workspace &w) {
    void *ref = w.payload_back.get();
    (void)span_hw_counters_payload_to_struct(&ref, w.enc.get(), static_cast<std::uint32_t>(w.enc_len),
                                             TLVU_DECODE_INIT);
}

// The floor must write the engine's very bytes, decode them back to the record, and refuse
// every header that is not the one expected (each byte of each header changed) and a length one
// short, before either is counted.
void prepare_floor(workspace &w) {
    // Runs the engine's own round trip first, so `enc` holds a checked reference encoding of 672
    // bytes to hold the floor against.
    prepare_tlv_if_info(w);
    std::uint8_t *mine = w.out.get();
    // Once this passes, `out` holds a second copy of the encoding. The header checks below damage
    // that copy and leave `enc` intact for op_floor_decode.
    if (floor_codec::encode(w.host, mine, w.buffer_cap) != w.enc_len ||
        std::memcmp(mine, w.enc.get(), w.enc_len) != 0)
        fail(w.c, "the floor's encoding differs from the engine's");
    w.back = {};
    if (!floor_codec::decode(w.enc.get(), w.enc_len, w.back) || !same_bytes(w.back, w.host))
        fail(w.c, "the floor does not decode the engine's encoding to the record");
    // One byte short is 671, which the decoder's length check refuses before it looks at a header.
    if (floor_codec::decode(mine, w.enc_len - 1, w.back)) fail(w.c, "the floor decodes a truncated encoding");
    // Headers: the record's, the 12 integer fields', field 13's and its two fields'.
    std::vector<std::size_t> headers = {0};
    // The first field header follows the record's 8-byte header. The loop then steps over a header
    // and its value each time: fields 1 to 3 start at 8, 20 and 32, field 4 at 41 and field 12 at
    // 120, and `at` ends at 132, where field 13 begins. The list of value sizes must keep the
    // order of the record's fields.
    std::size_t at = 8;
    for (std::size_t value : {4, 4, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4}) {
        headers.push_back(at);
        at += 8 + value;
    }
    // Field 13 is itself a small record: its header at 132, the header of its size at 140, and,
    // after that header and the 4-byte size, the header of the bits at 152. The bits then run from
    // 160 to the end at 672.
    for (std::size_t h : {at, at + 8, at + 20}) headers.push_back(h);
    for (std::size_t h : headers) {
        for (std::size_t i = h; i < h + 8; ++i) {
            // Flipping the top bit changes the byte whatever its value. The second flip undoes it
            // before the result is judged, so exactly one byte is wrong in each of the 16 times 8
            // trials and `out` ends up whole again.
            mine[i] ^= 0x80;
            const bool taken = floor_codec::decode(mine, w.enc_len, w.back);
            mine[i] ^= 0x80;
            if (taken) fail(w.c, "the floor decodes a header that is not the expected one");
        }
    }
}

// Storing the length in the workspace gives the result a place in memory, as the peers' encoders
// do.
void op_floor_encode(workspace &w) { w.out_len = floor_codec::encode(w.host, w.out.get(), w.buffer_cap); }
void op_floor_decode(workspace &w) { (void)floor_codec::decode(w.enc.get(), w.enc_len, w.back); }

// Every field of the record fetched, and every field walked: the readers beside the decoder.
void op_tlv_get_fields(workspace &w) {
    for (std::uint32_t n = 1; n <= 13; ++n) {
        // `len` goes in by address with the room available, so it is set again for each field and
        // a value changed by one call cannot limit the next. All 13 values land at the start of
        // `back`, one over the other; this case measures the lookups and checks no values.
        std::uint32_t len = sizeof w.back;
        (void)span_ssn_if_hw_prg_info_get_field(w.enc.get(), static_cast<std::uint32_t>(w.enc_len), n, &w.back, &len);
    }
}

// The walk ends at the first non-zero return, whatever the reason. The empty asm statement takes
// f.value as an input and declares memory touched, so the compiler has to produce the value of
// every field visited although nothing else uses it.
void op_tlv_walk(workspace &w) {
    tlvu_field_itr_t itr;
    tlvu_field_t f;
    if (span_ssn_if_hw_prg_info_field_itr_init(&itr, w.enc.get(), static_cast<std::uint32_t>(w.enc_len), 0, 0) != 0)
        return;
    while (span_ssn_if_hw_prg_info_field_get_next(&itr, &f) == 0) asm volatile("" ::"r"(f.value) : "memory");
}

// A peer message of one format: the v1 record at its start, and when the engine encodes, the
// record's TLV encoding where the format places it (the FIB and ACL words n stay 0).
constexpr std::size_t kFibTlvAt = 544;
// The v1 record takes the first 532 bytes, so the three offsets 544, 540 and 536 lie 12, 8 and 4
// bytes past its end and the TLV encoding does not overwrite it.
constexpr std::size_t kAclTlvAt = 540;
constexpr std::size_t kFcFwdTlvAt = 536;

template <std::size_t TlvAt>
void prepare_message(workspace &w) {
    // The two records serve the two kinds of row that share this message: the /v1 rows read the
    // port record at the start, the /tlv rows the interface record at TlvAt.
    prepare_port(w);
    prepare_record(w);
    // The buffer comes uninitialised from aligned_alloc, so the words between the v1 record and
    // the encoding are zero only because of this.
    std::memset(w.enc.get(), 0, w.buffer_cap);
    std::memcpy(w.enc.get(), &w.port_net, sizeof w.port_net);
    w.enc_len = TlvAt;
    // The /v1 rows have no `unavailable` hook and run even when the engine refuses its calls, so
    // the message is then left with its v1 part and a length of TlvAt, and that is no failure.
    if (tlv_engine_placeholder() != nullptr) return;
    std::uint32_t written = 0;
    // The room is what remains after the offset; passing the whole capacity would let the encoder
    // run past the buffer's end.
    if (span_ssn_if_hw_prg_info_to_tlv(&w.host, w.enc.get() + TlvAt, cap32(w) - TlvAt, kRecordBytes, &written, 0) != 0)
        fail(w.c, "the record does not encode");
    // The length counts from the start of the message, as msg_len hands it to the _len variants:
    // 544 + 672 = 1216 for the FIB format.
    w.enc_len += written;
    if (span_set_ssn_if_hw_prg_info_to_struct(w.enc.get() + TlvAt, &w.back) != 0 || !same_bytes(w.back, w.host))
        fail(w.c, "the message's encoding does not decode to the record");
}

std::uint32_t msg_len(const workspace &w) { return static_cast<std::uint32_t>(w.enc_len); }

// One preparation serves both request cases, so both functions are tried here, with the arguments
// that the measured calls use.
void prepare_request(workspace &w) {
    w.req = {0x11111111, 0x22222222, 0x33333333, 100};
    if (span_send_fv_port_pre_init_config_req(1, &w.req, 0) != 0 || span_send_fv_port_cleanup_req(1, &w.req, 0) != 0)
        fail(w.c, "a request is refused by a messaging layer that takes everything");
}

void prepare_defaults(workspace &w) {
    // The workspace starts `hw_prg` at zero, so the two 16s can only come from the call.
    if (span_ssn_hw_prg_info_default_init(&w.hw_prg) != 0 || w.hw_prg.f3_u8 != 16 || w.hw_prg.f4_u8 != 16)
        fail(w.c, "the record does not take its defaults");
}

// The codec is reached through the case held by the workspace, so one function serves all peers;
// the pointer lookup and the indirect call are part of what is measured.
void op_peer_encode_if_info(workspace &w) { w.out_len = w.c.codec->encode_if_info(w.host, w.out.get(), w.buffer_cap); }
void op_peer_decode_if_info(workspace &w) { (void)w.c.codec->decode_if_info(w.enc.get(), w.enc_len, w.back); }
void op_peer_encode_counters(workspace &w) {
    w.out_len = w.c.codec->encode_counters(w.counters(), w.out.get(), w.buffer_cap);
}
void op_peer_decode_counters(workspace &w) {
    (void)w.c.codec->decode_counters(w.enc.get(), w.enc_len, w.counters_back(), w.c.n);
}

// Rows are filled by position, so a row that sets a late member such as `floor` has to write
// nullptr or {} for those it skips before it. The `floor` strings must spell the name of another
// row exactly. The lambdas capture nothing, which lets them convert to plain function pointers;
// whatever they need comes from the workspace. In the FIB, ACL and FC forwarding rows the first
// argument picks the format: 0 for the TLV encoding, 545, 544 or 1 for the v1 record.
std::vector<bench_case> build_cases() {
    // name, group, n, bytes, prepare, op[, codec[, target]]
    std::vector<bench_case> v = {
        {"memcpy/544", "", 0, kRecordBytes, prepare_copy, op_memcpy},
        {"bswap_copy/544", "", 0, kRecordBytes, prepare_record, op_bswap_copy},
        {"clear_copy/544", "", 0, kRecordBytes, prepare_copy, op_clear_copy},
        {"floor/encode", "", 0, kRecordBytes, prepare_floor, op_floor_encode, nullptr, {}, tlv_engine_placeholder},
        {"floor/decode", "", 0, kRecordBytes, prepare_floor, op_floor_decode, nullptr, {}, tlv_engine_placeholder},
        {"memcpy/532", "", 0, kPortBytes, prepare_copy, op_memcpy},
        {"memcpy/540", "", 0, SPAN_FV_PORT_PRE_INIT_CFG_MSG_BYTES, prepare_copy, op_memcpy},
        {"memcpy/16", "", 0, SPAN_FV_PORT_CLEANUP_MSG_BYTES, prepare_copy, op_memcpy},
        {"memcpy/103", "", 0, sizeof(span_ssn_hw_prg_info_t), prepare_copy, op_memcpy},

        {"span_ssn_if_hw_prg_info_hton", "", 0, kRecordBytes, prepare_record,
         [](workspace &w) { (void)span_ssn_if_hw_prg_info_hton(&w.back, &w.host); }, nullptr, {.max_x_memcpy = 2},
         nullptr, "clear_copy/544"},
        {"span_ssn_if_hw_prg_info_ntoh", "", 0, kRecordBytes, prepare_record,
         [](workspace &w) { (void)span_ssn_if_hw_prg_info_ntoh(&w.back, &w.net); }, nullptr, {.max_x_memcpy = 2},
         nullptr, "clear_copy/544"},
        {"span_src_port_cfg_hton", "", 0, kPortBytes, prepare_port,
         [](workspace &w) { (void)span_src_port_cfg_hton(&w.port_back, &w.port_host); }},
        {"span_src_port_cfg_ntoh", "", 0, kPortBytes, prepare_port,
         [](workspace &w) { (void)span_src_port_cfg_ntoh(&w.port_back, &w.port_net); }},
        // The platform calls that every conversion makes, on their own: what bounds it.
        {"platform/bitset_clear", "", 0, kRecordBytes, prepare_record,
         [](workspace &w) { bitset_clear(&w.back.f13_vsans); }},
        {"platform/bitset_copy", "", 0, kRecordBytes, prepare_record,
         [](workspace &w) { bitset_copy(&w.back.f13_vsans, &w.host.f13_vsans); }},
        {"platform/hton_if_index", "", 0, kRecordBytes, prepare_record,
         [](workspace &w) { w.back.f1_if_index = hton_if_index(w.host.f1_if_index); }},

        {"span_ssn_if_hw_prg_info_to_tlv", "if_info/encode", 0, kRecordBytes, prepare_tlv_if_info,
         [](workspace &w) {
             std::uint32_t written = 0;
             (void)span_ssn_if_hw_prg_info_to_tlv(&w.host, w.out.get(), cap32(w), kRecordBytes, &written, 0);
         },
         nullptr, {.max_x_memcpy = 4, .min_x_best_peer = 3}, tlv_engine_placeholder, "floor/encode"},
        {"span_ssn_if_hw_prg_info_to_struct", "if_info/decode", 0, kRecordBytes, prepare_tlv_if_info,
         [](workspace &w) {
             // `ref` is set afresh in each operation because the decoder receives its address; a
             // change to the pointer in one call cannot carry over to the next.
             void *ref = &w.back;
             (void)span_ssn_if_hw_prg_info_to_struct(&ref, w.enc.get(), static_cast<std::uint32_t>(w.enc_len),
                                                     TLVU_DECODE_INIT);
         },
         nullptr, {.max_x_memcpy = 4, .min_x_best_peer = 3}, tlv_engine_placeholder, "floor/decode"},
        {"span_ssn_if_hw_prg_info_to_struct/flags0", "", 0, kRecordBytes, prepare_tlv_if_info,
         [](workspace &w) {
             // The same decode as in the row above but with flags 0, so the difference between the
             // two is what TLVU_DECODE_INIT costs. Its group is empty, which keeps it out of the
             // contest with the peers.
             void *ref = &w.back;
             (void)span_ssn_if_hw_prg_info_to_struct(&ref, w.enc.get(), static_cast<std::uint32_t>(w.enc_len), 0);
         },
         nullptr, {}, tlv_engine_placeholder, "floor/decode"},
        {"span_ssn_if_hw_prg_info_get_tlv_sz", "", 0, kRecordBytes, prepare_tlv_if_info,
         [](workspace &w) { (void)span_ssn_if_hw_prg_info_get_tlv_sz(&w.host); }, nullptr, {}, tlv_engine_placeholder},
        {"span_ssn_if_hw_prg_info_get_field/1..13", "", 0, kRecordBytes, prepare_tlv_if_info, op_tlv_get_fields,
         nullptr, {}, tlv_engine_placeholder},
        {"span_ssn_if_hw_prg_info_field_walk", "", 0, kRecordBytes, prepare_tlv_if_info, op_tlv_walk, nullptr, {},
         tlv_engine_placeholder},

        {"span_set_ssn_if_hw_prg_info_to_struct_from_v1", "", 0, kRecordBytes, prepare_port,
         [](workspace &w) { (void)span_set_ssn_if_hw_prg_info_to_struct_from_v1(&w.port_net, &w.back); }},
        {"span_set_ssn_if_hw_prg_info_to_struct", "", 0, kRecordBytes, prepare_tlv_if_info,
         [](workspace &w) { (void)span_set_ssn_if_hw_prg_info_to_struct(w.enc.get(), &w.back); }, nullptr, {},
         tlv_engine_placeholder, "floor/decode"},
        {"span_fib_ssn_if_hw_prg_info_to_struct/v1", "", 0, kRecordBytes, prepare_message<kFibTlvAt>,
         [](workspace &w) { (void)span_fib_ssn_if_hw_prg_info_to_struct(545, w.enc.get(), &w.back); }},
        {"span_fib_ssn_if_hw_prg_info_to_struct/tlv", "", 0, kRecordBytes, prepare_message<kFibTlvAt>,
         [](workspace &w) { (void)span_fib_ssn_if_hw_prg_info_to_struct(0, w.enc.get(), &w.back); }, nullptr, {},
         tlv_engine_placeholder, "floor/decode"},
        {"span_acl_ssn_if_hw_prg_info_to_struct/v1", "", 0, kRecordBytes, prepare_message<kAclTlvAt>,
         [](workspace &w) { (void)span_acl_ssn_if_hw_prg_info_to_struct(544, w.enc.get(), &w.back); }},
        {"span_acl_ssn_if_hw_prg_info_to_struct/tlv", "", 0, kRecordBytes, prepare_message<kAclTlvAt>,
         [](workspace &w) { (void)span_acl_ssn_if_hw_prg_info_to_struct(0, w.enc.get(), &w.back); }, nullptr, {},
         tlv_engine_placeholder, "floor/decode"},
        {"span_fcfwd_ssn_if_hw_prg_info_to_struct/v1", "", 0, kRecordBytes, prepare_message<kFcFwdTlvAt>,
         [](workspace &w) { (void)span_fcfwd_ssn_if_hw_prg_info_to_struct(1, w.enc.get(), &w.back); }},
        {"span_fcfwd_ssn_if_hw_prg_info_to_struct/tlv", "", 0, kRecordBytes, prepare_message<kFcFwdTlvAt>,
         [](workspace &w) { (void)span_fcfwd_ssn_if_hw_prg_info_to_struct(0, w.enc.get(), &w.back); }, nullptr, {},
         tlv_engine_placeholder, "floor/decode"},
        {"span_fib_ssn_if_hw_prg_info_to_struct_len/v1", "", 0, kRecordBytes, prepare_message<kFibTlvAt>,
         [](workspace &w) { (void)span_fib_ssn_if_hw_prg_info_to_struct_len(545, w.enc.get(), msg_len(w), &w.back); }},
        {"span_acl_ssn_if_hw_prg_info_to_struct_len/v1", "", 0, kRecordBytes, prepare_message<kAclTlvAt>,
         [](workspace &w) { (void)span_acl_ssn_if_hw_prg_info_to_struct_len(544, w.enc.get(), msg_len(w), &w.back); }},
        {"span_fcfwd_ssn_if_hw_prg_info_to_struct_len/v1", "", 0, kRecordBytes, prepare_message<kFcFwdTlvAt>,
         [](workspace &w) { (void)span_fcfwd_ssn_if_hw_prg_info_to_struct_len(1, w.enc.get(), msg_len(w), &w.back); }},

        {"span_send_fv_port_pre_init_config_req", "", 0, SPAN_FV_PORT_PRE_INIT_CFG_MSG_BYTES, prepare_request,
         [](workspace &w) { (void)span_send_fv_port_pre_init_config_req(1, &w.req, 0); }},
        {"span_send_fv_port_cleanup_req", "", 0, SPAN_FV_PORT_CLEANUP_MSG_BYTES, prepare_request,
         [](workspace &w) { (void)span_send_fv_port_cleanup_req(1, &w.req, 0); }},
        {"span_ssn_hw_prg_info_default_init", "", 0, sizeof(span_ssn_hw_prg_info_t), prepare_defaults,
         [](workspace &w) { (void)span_ssn_hw_prg_info_default_init(&w.hw_prg); }},
    };
    // The group strings must match those of the library's own rows above, since that is what makes
    // them compete. Peer rows carry no goal of their own.
    for (const peer::codec *p : peer::all()) {
        const std::string name = p->name;
        v.push_back({name + "/if_info/encode", "if_info/encode", 0, kRecordBytes, prepare_peer_if_info,
                     op_peer_encode_if_info, p});
        v.push_back({name + "/if_info/decode", "if_info/decode", 0, kRecordBytes, prepare_peer_if_info,
                     op_peer_decode_if_info, p});
    }
    for (std::uint32_t n : kCounterCounts) {
        const std::string at = "/" + std::to_string(n);
        // The sizes are 12, 76, 4108 and 262156 bytes. None of them equals a size in the fixed
        // memcpy rows, so the names stay distinct; they have to, because a case can be picked by
        // its whole name.
        v.push_back({"memcpy/" + std::to_string(counters_bytes(n)), "", n, counters_bytes(n), prepare_copy, op_memcpy});
        const target largest = {.max_x_memcpy = 3, .min_x_best_peer = 1, .linear = true};
        // Goals apply to the largest payload alone, which is taken to be the last entry of
        // kCounterCounts. The linear goal compares with the cost at n = 1024, so that count has to
        // stay in the list too.
        const target goal = n == kCounterCounts[std::size(kCounterCounts) - 1] ? largest : target{};
        // The group is the same for all payload sizes, so rows of one group are comparable only
        // where their n agrees.
        v.push_back({"span_hw_counters_payload_to_tlv" + at, "counters/encode", n, counters_bytes(n),
                     prepare_tlv_counters, op_tlv_encode_counters, nullptr, goal, tlv_engine_placeholder});
        v.push_back({"span_hw_counters_payload_to_struct" + at, "counters/decode", n, counters_bytes(n),
                     prepare_tlv_counters, op_tlv_decode_counters, nullptr, goal, tlv_engine_placeholder});
        for (const peer::codec *p : peer::all()) {
            const std::string name = p->name;
            v.push_back({name + "/counters/encode" + at, "counters/encode", n, counters_bytes(n),
                         prepare_peer_counters, op_peer_encode_counters, p});
            v.push_back({name + "/counters/decode" + at, "counters/decode", n, counters_bytes(n),
                         prepare_peer_counters, op_peer_decode_counters, p});
        }
    }
    return v;
}

}  // namespace

// Members are initialised in the order of their declaration, so payload_bytes and buffer_cap must
// stay declared ahead of the buffers sized from them. The case is held by reference and must
// outlive the workspace, which rows of all_cases() do.
workspace::workspace(const bench_case &which)
    : c(which),
      payload_bytes(counters_bytes(which.n)),
      payload(aligned_bytes(payload_bytes)),
      payload_back(aligned_bytes(payload_bytes)),
      buffer_cap(4096 + std::size_t{16} * which.n),
      enc(aligned_bytes(buffer_cap)),
      out(aligned_bytes(buffer_cap)) {
    // Zeroing gives the byte comparisons a defined start. `enc` and `out` are left uninitialised,
    // so a preparation must write what its operation will read.
    std::memset(payload.get(), 0, payload_bytes);
    std::memset(payload_back.get(), 0, payload_bytes);
}

// Views the raw buffer as the payload type; the 64-byte alignment suits its fields. The entries go
// on past the fixed part, up to payload_bytes, so the result must not be copied by value or
// measured with sizeof.
span_hw_counters_payload_t &workspace::counters() noexcept {
    return *reinterpret_cast<span_hw_counters_payload_t *>(payload.get());
}

span_hw_counters_payload_t &workspace::counters_back() noexcept {
    return *reinterpret_cast<span_hw_counters_payload_t *>(payload_back.get());
}

const std::vector<bench_case> &all_cases() {
    // Built at the first call and constant from then on, so references to its rows, such as the
    // one in a workspace, stay valid until the program exits.
    static const std::vector<bench_case> cases = build_cases();
    return cases;
}

}  // namespace span_bench
