// Peers of other versions, through the real TLV engine. This version's encodings, kept as files
// under tests/golden/1.0/, decode to their records in every build, so a later version that can no
// longer read them fails here. Every reader of peer bytes then reads the encoding of the same
// version, an older one (a field missing) and newer ones (an unknown field at the end of the
// record, or inside the nested bit set): the engine's decode, _get_struct_sz, _get_field, the
// field walk, the three length-aware message adapters and the two length-aware record adapters,
// beside the fixed forms, which read no further than this version's own encoding.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "span_utils.h"
#include "tlv_families.h"
#include "tlv_test_support.h"
#include "tlvu/tlvu.h"


namespace {

using span_test::bytes;
using span_test::family;
using span_test::guarded_record;
using span_test::set_big_u32;
using span_test::set_host_u32;

bytes golden_file(const std::string &name) {
    std::ifstream in(std::string(SPAN_GOLDEN_DIR) + "/" + name + ".tlv", std::ios::binary);
    EXPECT_TRUE(in) << "no golden encoding " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class Record>
bytes bytes_of(const Record &r) {
    bytes b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

// ---- This version's records, as its golden encodings carry them ------------------------------

vsan_bitset_t this_versions_vsans() {
    vsan_bitset_t s{};
    s.size = SPAN_VSAN_BITSET_BYTES;
    s.bits[0] = 0x01;    // VSAN 0
    s.bits[511] = 0x80;  // VSAN 4095
    return s;
}

span_ssn_if_hw_prg_info_t this_versions_ssn_if() {
    span_ssn_if_hw_prg_info_t r{};
    r.f1_if_index = 0x0A000001;
    r.f2_if_index = 0x0A000002;
    r.f3_u8 = 3;
    r.f4_u8 = 4;
    r.f5_u8 = 5;
    r.f6_u8 = 6;
    r.f7_u16 = 0x0708;
    r.f8_u16 = 0x090A;
    r.f9_u16 = 0x0B0C;
    r.f10_u16 = 0x0D0E;
    r.f11_u32 = 0x0F101112;
    r.f12_if_index = 0x13141516;
    r.f13_vsans = this_versions_vsans();
    return r;
}

span_ssn_hw_prg_info_t this_versions_ssn() {
    span_ssn_hw_prg_info_t r{};
    r.f1_u32 = 0x01020304;
    r.f2_u8 = 5;
    r.f3_u8 = 6;
    r.f4_u8 = 7;
    r.f5_u8 = 8;
    r.f6_u32 = 0x090A0B0C;
    r.f7_u32 = 0x0D0E0F10;
    r.f8_u32 = 0x11121314;
    r.f9_u8 = 0x15;
    r.f10_u8 = 0x16;
    r.f11_u8 = 0x17;
    return r;
}

bytes this_versions_payload() {
    bytes r(SPAN_HW_COUNTERS_PAYLOAD_BYTES(2));
    span_hw_counters_payload_t head{};
    head.f1_u32 = 0x11223344;
    head.f2_u32 = 0x55667788;
    head.f3_count = 2;
    std::memcpy(r.data(), &head, sizeof head);
    set_host_u32(&r[sizeof head], 0xA0A1A2A3);
    set_host_u32(&r[sizeof head + 4], 0xB0B1B2B3);
    return r;
}

struct golden_case {
    std::string name;
    family ops;
    bytes record;  // what the file decodes to, the bytes that no field carries zero
};

void PrintTo(const golden_case &c, std::ostream *os) { *os << c.name; }

class ThisVersionsEncodings : public ::testing::TestWithParam<golden_case> {};

// Decoded without the initialisers into a zeroed record, so that a field that a later version
// adds reads zero on both sides and this comparison still holds for it.
TEST_P(ThisVersionsEncodings, DecodeToTheirRecords) {
    const golden_case &c = GetParam();
    const bytes encoding = golden_file(c.name);
    guarded_record decoded(c.record.size(), 0x00);
    ASSERT_EQ(c.ops.to_struct(&decoded.ref(), encoding.data(), static_cast<std::uint32_t>(encoding.size()), 0), 0u);
    EXPECT_EQ(decoded.record(), c.record);
    EXPECT_TRUE(decoded.guard_intact());
    EXPECT_EQ(c.ops.get_struct_sz(encoding.data()), static_cast<std::int32_t>(c.record.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Version1_0, ThisVersionsEncodings,
    ::testing::Values(golden_case{"vsan_bitset", span_test::kVsanBitset, bytes_of(this_versions_vsans())},
                      golden_case{"ssn_if_hw_prg_info", span_test::kSsnIfHwPrgInfo, bytes_of(this_versions_ssn_if())},
                      golden_case{"ssn_hw_prg_info", span_test::kSsnHwPrgInfo, bytes_of(this_versions_ssn())},
                      golden_case{"per_mod_hw_counters", span_test::kPerModHwCounters,
                                  bytes_of(span_per_mod_hw_counters_t{0x01020304})},
                      golden_case{"hw_counters_payload", span_test::kHwCountersPayload, this_versions_payload()}),
    [](const auto &p) { return p.param.name; });

// ---- Encodings of other versions ---------------------------------------------------------------

// A field as it stands on the wire: its number and its value's bytes.
struct wire_field {
    std::uint32_t number;
    bytes value;
};

std::uint32_t big_u32(const std::uint8_t *at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

bytes big_bytes(std::uint32_t v) {
    bytes b(4);
    set_big_u32(b.data(), v);
    return b;
}

// The fields of a well-formed field list.
std::vector<wire_field> fields_of(const std::uint8_t *at, std::size_t n) {
    std::vector<wire_field> out;
    for (std::size_t i = 0; i < n;) {
        const std::uint32_t length = big_u32(at + i + 4);
        out.push_back({big_u32(at + i), bytes(at + i + 8, at + i + 8 + length)});
        i += 8 + length;
    }
    return out;
}

bytes field_list(const std::vector<wire_field> &fields) {
    bytes out;
    for (const wire_field &f : fields) {
        const bytes number = big_bytes(f.number), length = big_bytes(static_cast<std::uint32_t>(f.value.size()));
        out.insert(out.end(), number.begin(), number.end());
        out.insert(out.end(), length.begin(), length.end());
        out.insert(out.end(), f.value.begin(), f.value.end());
    }
    return out;
}

bytes encoding_of(const std::vector<wire_field> &fields) {
    const bytes list = field_list(fields);
    bytes out = {0x54, 0x56, 0x01, 0x00};
    const bytes length = big_bytes(static_cast<std::uint32_t>(list.size()));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), list.begin(), list.end());
    return out;
}

std::vector<wire_field> golden_fields(const std::string &name) {
    const bytes encoding = golden_file(name);
    return fields_of(encoding.data() + 8, encoding.size() - 8);
}

constexpr std::uint32_t kSsnIfBytes = 672;  // this version's encoding of span_ssn_if_hw_prg_info_t
constexpr std::uint32_t kSsnBytes = 119;    // ... and of span_ssn_hw_prg_info_t
constexpr std::uint32_t kVsansField = 13;

bytes reset_ssn_if() {
    span_ssn_if_hw_prg_info_t r{};
    r.f13_vsans.size = SPAN_VSAN_BITSET_BYTES;
    return bytes_of(r);
}

bytes defaults_ssn() {
    span_ssn_hw_prg_info_t r;
    EXPECT_EQ(span_ssn_hw_prg_info_default_init(&r), 0u);
    return bytes_of(r);
}

template <class R, std::uint32_t (*F)(const std::uint8_t *, std::uint32_t, R *)>
std::uint32_t erased_with_len(const std::uint8_t *tlv, std::uint32_t len, void *info) {
    return F(tlv, len, static_cast<R *>(info));
}
template <class R, std::uint32_t (*F)(const std::uint8_t *, R *)>
std::uint32_t erased_fixed(const std::uint8_t *tlv, void *info) {
    return F(tlv, static_cast<R *>(info));
}

// A record whose encoding comes in several versions, and its record adapter in both forms.
struct skew_record {
    std::string golden;  // this version's encoding, under golden/1.0/
    family ops;
    bytes (*this_version)();  // the record that encoding carries
    std::uint32_t (*with_len)(const std::uint8_t *, std::uint32_t, void *);
    std::uint32_t (*fixed)(const std::uint8_t *, void *);
    bytes (*starts_from)();       // what the adapters make the record before decoding into it ...
    bool before_header_check;     // ... before the record header is checked, or only once it passed
    const char *decoder;          // the operation that prints a failed decoding
    std::uint8_t seed_byte;       // picks the record in the record adapters' fuzz target
};

const skew_record kSsnIf{"ssn_if_hw_prg_info",
                         span_test::kSsnIfHwPrgInfo,
                         [] { return bytes_of(this_versions_ssn_if()); },
                         erased_with_len<span_ssn_if_hw_prg_info_t, span_set_ssn_if_hw_prg_info_to_struct_len>,
                         erased_fixed<span_ssn_if_hw_prg_info_t, span_set_ssn_if_hw_prg_info_to_struct>,
                         reset_ssn_if,
                         true,
                         "span_ssn_if_hw_prg_info_to_struct",
                         0};
// The table's initialiser gives the defaults, once the header has passed.
const skew_record kSsn{"ssn_hw_prg_info",
                       span_test::kSsnHwPrgInfo,
                       [] { return bytes_of(this_versions_ssn()); },
                       erased_with_len<span_ssn_hw_prg_info_t, span_set_ssn_hw_prg_info_to_struct_len>,
                       erased_fixed<span_ssn_hw_prg_info_t, span_set_ssn_hw_prg_info_to_struct>,
                       defaults_ssn,
                       false,
                       "span_ssn_hw_prg_info_to_struct",
                       1};

// How an encoding of another version differs from this version's.
struct skew_case {
    std::string name;
    const skew_record *record;
    std::uint32_t missing = 0;    // a field that this build knows and the encoding lacks
    std::uint32_t unknown = 0;    // a field that this build does not know, a 4-byte value ...
    bool in_vsans = false;        // ... at the end of the record, or at the end of the bit set
    std::uint32_t length = 0;     // the encoding's bytes: the oracle of the building below

    const family &ops() const { return record->ops; }
    std::vector<wire_field> fields() const {
        std::vector<wire_field> out = golden_fields(record->golden);
        std::erase_if(out, [&](const wire_field &f) { return f.number == missing; });
        if (unknown != 0 && !in_vsans) out.push_back({unknown, big_bytes(0xC0FFEE00 | unknown)});
        if (unknown != 0 && in_vsans) {
            wire_field &vsans = out.back();
            EXPECT_EQ(vsans.number, kVsansField);
            std::vector<wire_field> nested = fields_of(vsans.value.data(), vsans.value.size());
            nested.push_back({unknown, big_bytes(0xC0FFEE00 | unknown)});
            vsans.value = field_list(nested);
        }
        return out;
    }
    bytes encoding() const { return encoding_of(fields()); }
    bool newer() const { return unknown != 0; }
};

void PrintTo(const skew_case &c, std::ostream *os) { *os << c.name; }

const skew_case kSsnIfCases[] = {
    {"ssn_if_same_version", &kSsnIf, 0, 0, false, kSsnIfBytes},
    {"ssn_if_older_field_5_missing", &kSsnIf, 5, 0, false, 663},
    {"ssn_if_newer_field_14_at_the_end", &kSsnIf, 0, 14, false, 684},
    {"ssn_if_newer_field_3_in_the_bit_set", &kSsnIf, 0, 3, true, 684},
};
// The defaults of f7_u32 (2112) show where the initialiser gave the missing field its value.
const skew_case kSsnCases[] = {
    {"ssn_same_version", &kSsn, 0, 0, false, kSsnBytes},
    {"ssn_older_field_7_missing", &kSsn, 7, 0, false, 107},
    {"ssn_newer_field_12_at_the_end", &kSsn, 0, 12, false, 131},
};

std::vector<skew_case> every_skew_case() {
    std::vector<skew_case> all(std::begin(kSsnIfCases), std::end(kSsnIfCases));
    all.insert(all.end(), std::begin(kSsnCases), std::end(kSsnCases));
    return all;
}

// `base` with the bytes of every field of the record that the encoding carries as `carried`
// has them: the record that a decoding into `base` must leave.
bytes overlaid(bytes base, const bytes &carried, const skew_case &c) {
    for (const tlvu_field_desc_t *e = c.ops().table->fields; e->field_num != TLVU_FIELD_END; ++e)
        if (e->field_num != c.missing)
            std::copy_n(carried.begin() + e->offset, e->total_size, base.begin() + e->offset);
    return base;
}

class Skew : public span_test::printed_lines, public ::testing::TestWithParam<skew_case> {};

TEST_P(Skew, EncodingIsAsLongAsItsVersionMakesIt) {
    EXPECT_EQ(GetParam().encoding().size(), GetParam().length);
}

// The engine's decode writes the fields it knows and nothing else: an unknown field is skipped,
// a missing one keeps what the record held (decode flag 0 here: no initialiser).
TEST_P(Skew, EngineDecodeSkipsUnknownFieldsAndLeavesMissingOnes) {
    const skew_case &c = GetParam();
    expect_printed({});
    const bytes encoding = c.encoding();
    const bytes record = c.record->this_version();
    guarded_record decoded(record.size(), 0x5C);
    ASSERT_EQ(c.ops().to_struct(&decoded.ref(), encoding.data(), c.length, 0), 0u);
    EXPECT_EQ(decoded.record(), overlaid(bytes(record.size(), 0x5C), record, c));
    EXPECT_TRUE(decoded.guard_intact());
    EXPECT_EQ(c.ops().get_struct_sz(encoding.data()), static_cast<std::int32_t>(record.size()));
}

// Each field this build knows, fetched alone: the missing one is not found, and so is the
// unknown one, which the table lacks.
TEST_P(Skew, GetFieldFetchesEveryKnownFieldTheEncodingCarries) {
    const skew_case &c = GetParam();
    const bytes encoding = c.encoding();
    const bytes record = c.record->this_version();
    for (const tlvu_field_desc_t *e = c.ops().table->fields; e->field_num != TLVU_FIELD_END; ++e) {
        std::uint8_t out[600];
        std::uint32_t out_len = sizeof out;
        const std::uint32_t rc = c.ops().get_field(encoding.data(), c.length, e->field_num, out, &out_len);
        if (e->field_num == c.missing) {
            EXPECT_EQ(rc, TLVU_ERR_NOT_FOUND) << "field " << e->field_num;
            continue;
        }
        ASSERT_EQ(rc, 0u) << "field " << e->field_num;
        EXPECT_EQ(bytes(out, out + out_len), bytes(record.begin() + e->offset, record.begin() + e->offset + e->total_size))
            << "field " << e->field_num;
    }
    if (c.newer() && !c.in_vsans) {
        std::uint8_t out[16];
        std::uint32_t out_len = sizeof out;
        EXPECT_EQ(c.ops().get_field(encoding.data(), c.length, c.unknown, out, &out_len), TLVU_ERR_NOT_FOUND);
    }
}

struct walked {
    std::uint32_t number;
    std::uint32_t value_len;
    bool known;
    bool operator==(const walked &) const = default;
};

void PrintTo(const walked &w, std::ostream *os) {
    *os << "{" << w.number << ", " << w.value_len << (w.known ? ", known}" : ", unknown}");
}

// The walk yields the encoding's own fields in wire order, an unknown one with no entry, and
// passes the missing one by; the bit set's fields stay inside its value.
TEST_P(Skew, FieldWalkYieldsTheEncodingsFieldsUnknownOnesAsSuch) {
    const skew_case &c = GetParam();
    const bytes encoding = c.encoding();
    std::vector<walked> want;
    for (const wire_field &f : c.fields())
        want.push_back({f.number, static_cast<std::uint32_t>(f.value.size()), f.number != c.unknown || c.in_vsans});
    tlvu_field_itr_t itr;
    ASSERT_EQ(c.ops().field_itr_init(&itr, encoding.data(), c.length, 1, 0), 0u);
    std::vector<walked> seen;
    tlvu_field_t field;
    std::uint32_t rc;
    while ((rc = c.ops().field_get_next(&itr, &field)) == 0)
        seen.push_back({field.field_num, field.value_len, field.desc != nullptr});
    EXPECT_EQ(rc, TLVU_ITR_END);
    EXPECT_EQ(seen, want);
}

// The length-aware form reads each version whole, within the length that it is given: the
// fields the encoding lacks hold what the adapter starts the record from (reset, or the
// defaults). Without a length, this version's own encoded size is as far as the fixed form
// reads: an older encoding decodes (its own header ends it), a newer one is refused as
// truncated and printed.
TEST_P(Skew, RecordAdapterLengthAwareReadsEveryVersionFixedNoNewerOne) {
    const skew_case &c = GetParam();
    expect_printed({});
    const skew_record &r = *c.record;
    const bytes encoding = c.encoding();
    const bytes filled = overlaid(r.starts_from(), r.this_version(), c);
    const bytes unwritten(filled.size(), 0xFF);
    const bytes refused = r.before_header_check ? r.starts_from() : unwritten;
    const std::string truncated = std::string(r.decoder) + ": ERR 0x544c0003\n";

    guarded_record info(filled.size(), 0xFF);
    EXPECT_EQ(r.with_len(encoding.data(), c.length, info.data()), 0u);
    EXPECT_EQ(info.record(), filled);
    check_printed();

    guarded_record short_by_one(filled.size(), 0xFF);
    EXPECT_EQ(r.with_len(encoding.data(), c.length - 1, short_by_one.data()), TLVU_ERR_TRUNCATED);
    EXPECT_EQ(short_by_one.record(), refused);

    guarded_record fixed(filled.size(), 0xFF);
    expect_printed(c.newer() ? std::vector<std::string>{truncated} : std::vector<std::string>{});
    EXPECT_EQ(r.fixed(encoding.data(), fixed.data()), c.newer() ? TLVU_ERR_TRUNCATED : 0u);
    EXPECT_EQ(fixed.record(), c.newer() ? refused : filled);
    EXPECT_TRUE(info.guard_intact() && short_by_one.guard_intact() && fixed.guard_intact());
}

bytes corpus_file(const std::string &path) {
    std::ifstream in(std::string(SPAN_FUZZ_CORPUS_ROOT) + "/" + path, std::ios::binary);
    EXPECT_TRUE(in) << "no seed " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The record adapters' fuzz target starts from these encodings, behind the byte that picks the
// record (0 the session interface, 1 the session).
TEST_P(Skew, FuzzSeedHoldsTheEncoding) {
    const skew_case &c = GetParam();
    bytes want = {c.record->seed_byte};
    const bytes encoding = c.encoding();
    want.insert(want.end(), encoding.begin(), encoding.end());
    EXPECT_EQ(corpus_file("record_adapters/" + c.name), want);
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, Skew, ::testing::ValuesIn(every_skew_case()),
                         [](const auto &p) { return p.param.name; });

// ---- The session-interface message adapters ------------------------------------------------

using bounded_fn = std::uint32_t (*)(std::int32_t, const std::uint8_t *, std::uint32_t, span_ssn_if_hw_prg_info_t *);
using fixed_fn = std::uint32_t (*)(std::int32_t, const std::uint8_t *, span_ssn_if_hw_prg_info_t *);

// Where each message format puts the encoding, with the word n that places it.
struct placement {
    const char *format;
    bounded_fn bounded;
    fixed_fn fixed;
    std::size_t n_at;  // 0: no word n
    std::uint32_t n;
    std::size_t tlv_at;
};

const placement kPlacements[] = {
    {"FIB", span_fib_ssn_if_hw_prg_info_to_struct_len, span_fib_ssn_if_hw_prg_info_to_struct, 536, 5, 549},
    {"ACL", span_acl_ssn_if_hw_prg_info_to_struct_len, span_acl_ssn_if_hw_prg_info_to_struct, 532, 3, 552},
    {"FC-fwd", span_fcfwd_ssn_if_hw_prg_info_to_struct_len, span_fcfwd_ssn_if_hw_prg_info_to_struct, 0, 0, 536},
};

// A TLV-form message (selector 0 for all three formats) that ends where the encoding does.
bytes message_with(const placement &p, const bytes &encoding) {
    bytes msg(p.tlv_at + encoding.size(), 0x5E);
    if (p.n_at != 0) set_big_u32(&msg[p.n_at], p.n);
    std::copy(encoding.begin(), encoding.end(), msg.begin() + static_cast<std::ptrdiff_t>(p.tlv_at));
    return msg;
}

span_ssn_if_hw_prg_info_t unwritten_ssn_if() {
    span_ssn_if_hw_prg_info_t info;
    std::memset(&info, 0xFF, sizeof info);
    return info;
}

const char kSsnIfTruncated[] = "span_ssn_if_hw_prg_info_to_struct: ERR 0x544c0003\n";

class SsnIfSkew : public Skew {};

// The length-aware forms read each version whole: the fields it lacks keep the reset values.
// One byte less of message, and the encoding no longer fits: refused, the record untouched.
TEST_P(SsnIfSkew, LengthAwareMessageAdaptersReadEveryVersion) {
    const skew_case &c = GetParam();
    expect_printed({});
    const bytes want = overlaid(reset_ssn_if(), bytes_of(this_versions_ssn_if()), c);
    for (const placement &p : kPlacements) {
        SCOPED_TRACE(p.format);
        const bytes msg = message_with(p, c.encoding());
        span_ssn_if_hw_prg_info_t info = unwritten_ssn_if();
        EXPECT_EQ(p.bounded(0, msg.data(), static_cast<std::uint32_t>(msg.size()), &info), 0u);
        EXPECT_EQ(bytes_of(info), want);
        info = unwritten_ssn_if();
        EXPECT_EQ(p.bounded(0, msg.data(), static_cast<std::uint32_t>(msg.size() - 1), &info), SPAN_ERR_MSG_TOO_SHORT);
        EXPECT_EQ(bytes_of(info), bytes_of(unwritten_ssn_if()));
    }
}

// Without a length, this version's own encoded size is as far as they read: an older encoding
// decodes (its header ends it), a newer one is refused as truncated, printed, and leaves the
// record reset.
TEST_P(SsnIfSkew, FixedMessageAdaptersReadNoNewerVersion) {
    const skew_case &c = GetParam();
    expect_printed(c.newer() ? std::vector<std::string>(3, kSsnIfTruncated) : std::vector<std::string>{});
    const bytes want = c.newer() ? reset_ssn_if() : overlaid(reset_ssn_if(), bytes_of(this_versions_ssn_if()), c);
    for (const placement &p : kPlacements) {
        SCOPED_TRACE(p.format);
        const bytes msg = message_with(p, c.encoding());
        span_ssn_if_hw_prg_info_t info = unwritten_ssn_if();
        EXPECT_EQ(p.fixed(0, msg.data(), &info), 0u);
        EXPECT_EQ(bytes_of(info), want);
    }
}

// The peer-message fuzz target starts from messages of other versions too, behind the byte that
// picks the format and the selector (0: the TLV form for all three).
TEST(SsnIfSkewSeeds, PeerMessageFuzzSeedsHoldTheirMessages) {
    const struct {
        const char *seed;
        std::size_t format;  // into kPlacements, and the seed's first byte
        const skew_case &version;
    } seeds[] = {
        {"fib_tlv_newer_field_3_in_the_bit_set", 0, kSsnIfCases[3]},
        {"acl_tlv_older_field_5_missing", 1, kSsnIfCases[1]},
        {"fcfwd_tlv_newer_field_14_at_the_end", 2, kSsnIfCases[2]},
    };
    for (const auto &s : seeds) {
        bytes want = {static_cast<std::uint8_t>(s.format), 0, 0, 0, 0};
        const bytes msg = message_with(kPlacements[s.format], s.version.encoding());
        want.insert(want.end(), msg.begin(), msg.end());
        EXPECT_EQ(corpus_file(std::string("peer_msg/") + s.seed), want) << s.seed;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, SsnIfSkew, ::testing::ValuesIn(kSsnIfCases),
                         [](const auto &p) { return p.param.name; });

span_ssn_hw_prg_info_t unwritten_ssn() {
    span_ssn_hw_prg_info_t info;
    std::memset(&info, 0xFF, sizeof info);
    return info;
}

// ---- A record header of another format version ------------------------------------------------

// Format version 2 is refused by every reader, before anything is written: version 1 readers
// would misread what a new version number is kept for.
class FormatVersion2 : public span_test::printed_lines, public ::testing::Test {};

TEST_F(FormatVersion2, IsRefusedByEveryReader) {
    expect_printed({"span_ssn_hw_prg_info_to_struct: ERR 0x544c0004\n",
                    "span_ssn_hw_prg_info_get_struct_sz: ERR 0x544c0004\n",
                    "span_ssn_hw_prg_info_to_struct: ERR 0x544c0004\n",
                    "span_ssn_if_hw_prg_info_to_struct: ERR 0x544c0004\n"});
    bytes encoding = golden_file("ssn_hw_prg_info");
    encoding[2] = 0x02;
    const auto len = static_cast<std::uint32_t>(encoding.size());

    guarded_record decoded(sizeof(span_ssn_hw_prg_info_t), 0x5C);
    EXPECT_EQ(span_ssn_hw_prg_info_to_struct(&decoded.ref(), encoding.data(), len, TLVU_DECODE_INIT),
              TLVU_ERR_BAD_HEADER);
    EXPECT_EQ(decoded.record(), bytes(sizeof(span_ssn_hw_prg_info_t), 0x5C)) << "the initialiser ran";
    EXPECT_EQ(span_ssn_hw_prg_info_get_struct_sz(encoding.data()), -1);
    std::uint8_t out[8];
    std::uint32_t out_len = sizeof out;
    EXPECT_EQ(span_ssn_hw_prg_info_get_field(encoding.data(), len, 1, out, &out_len), TLVU_ERR_BAD_HEADER);
    tlvu_field_itr_t itr;
    EXPECT_EQ(span_ssn_hw_prg_info_field_itr_init(&itr, encoding.data(), len, 1, 0), TLVU_ERR_BAD_HEADER);
    span_ssn_hw_prg_info_t info = unwritten_ssn();
    EXPECT_EQ(span_set_ssn_hw_prg_info_to_struct_len(encoding.data(), len, &info), TLVU_ERR_BAD_HEADER);
    EXPECT_EQ(bytes_of(info), bytes_of(unwritten_ssn()));

    bytes ssn_if = golden_file("ssn_if_hw_prg_info");
    ssn_if[2] = 0x02;
    const bytes msg = message_with(kPlacements[2], ssn_if);
    span_ssn_if_hw_prg_info_t if_info = unwritten_ssn_if();
    EXPECT_EQ(span_fcfwd_ssn_if_hw_prg_info_to_struct_len(0, msg.data(), static_cast<std::uint32_t>(msg.size()),
                                                          &if_info),
              TLVU_ERR_BAD_HEADER);
    EXPECT_EQ(bytes_of(if_info), reset_ssn_if());
}

}  // namespace
