// Fuzz target of the two length-aware record adapters, span_set_ssn_if_hw_prg_info_to_struct_len
// and span_set_ssn_hw_prg_info_to_struct_len, on encodings of any version. The encoding lies in
// an allocation of exactly its length, so any read past it is a sanitizer report. Wherever the
// fixed form can read the encoding too (it lies inside the input, and is no longer than this
// build's own), both forms must give the same result and record; a longer one, a newer peer's,
// the fixed form refuses as truncated. A record that decodes encodes and decodes again to itself.
// Input: one byte that picks the record (0 the session interface, 1 the session), then the
// encoding.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_tables.h"

namespace {

constexpr std::uint8_t kUnwritten = 0x5C;

// A record's length-aware adapter, its fixed form, and what re-encodes a record it filled.
template <class Record>
struct adapters {
    std::uint32_t (*with_len)(const std::uint8_t *, std::uint32_t, Record *);
    std::uint32_t (*fixed)(const std::uint8_t *, Record *);
    std::uint32_t (*size)(const Record *);
    std::uint32_t (*encode)(const Record *, std::uint8_t *, std::uint32_t, std::uint32_t, std::uint32_t *,
                            std::uint32_t);
};

constexpr adapters<span_ssn_if_hw_prg_info_t> kSsnIf{span_set_ssn_if_hw_prg_info_to_struct_len,
                                                     span_set_ssn_if_hw_prg_info_to_struct,
                                                     span_ssn_if_hw_prg_info_get_tlv_sz, span_ssn_if_hw_prg_info_to_tlv};
constexpr adapters<span_ssn_hw_prg_info_t> kSsn{span_set_ssn_hw_prg_info_to_struct_len,
                                                span_set_ssn_hw_prg_info_to_struct, span_ssn_hw_prg_info_get_tlv_sz,
                                                span_ssn_hw_prg_info_to_tlv};

template <class Record>
std::unique_ptr<Record> unwritten() {
    auto record = std::make_unique<Record>();
    std::memset(record.get(), kUnwritten, sizeof(Record));
    return record;
}

// The encoding's extent as its record header gives it; 0 when the input cannot hold a header.
std::uint64_t extent_of(const std::uint8_t *tlv, std::uint32_t len) {
    if (len < TLVU_RECORD_HEADER_BYTES) return 0;
    const std::uint32_t fields =
        std::uint32_t{tlv[4]} << 24 | std::uint32_t{tlv[5]} << 16 | std::uint32_t{tlv[6]} << 8 | tlv[7];
    return TLVU_RECORD_HEADER_BYTES + std::uint64_t{fields};
}

template <class Record>
void run(const adapters<Record> &ops, const std::uint8_t *tlv, std::uint32_t len) {
    const auto got = unwritten<Record>();
    const std::uint32_t rc = ops.with_len(tlv, len, got.get());
    SPAN_FUZZ_REQUIRE(rc != SPAN_ERR_NULL_ARG);

    // The fixed form reads the record header, then the encoding only if it is no longer than
    // this build's own: it may be run wherever that stays inside the input.
    const std::uint64_t extent = extent_of(tlv, len);
    const std::uint32_t own = ops.size(unwritten<Record>().get());
    SPAN_FUZZ_REQUIRE(own != 0);
    if (extent != 0 && (extent <= len || extent > own)) {
        const auto fixed = unwritten<Record>();
        const std::uint32_t fixed_rc = ops.fixed(tlv, fixed.get());
        if (extent <= own) {
            SPAN_FUZZ_REQUIRE(fixed_rc == rc);
            SPAN_FUZZ_REQUIRE(std::memcmp(fixed.get(), got.get(), sizeof(Record)) == 0);
        } else {
            SPAN_FUZZ_REQUIRE(fixed_rc == TLVU_ERR_TRUNCATED || fixed_rc == TLVU_ERR_BAD_HEADER);
        }
    }
    if (rc != 0) return;

    const std::uint32_t size = ops.size(got.get());
    SPAN_FUZZ_REQUIRE(size != 0);
    std::vector<std::uint8_t> encoding(size);
    std::uint32_t written = 0;
    SPAN_FUZZ_REQUIRE(ops.encode(got.get(), encoding.data(), size, sizeof(Record), &written, 0) == 0);
    SPAN_FUZZ_REQUIRE(written == size);
    const auto again = unwritten<Record>();
    SPAN_FUZZ_REQUIRE(ops.with_len(encoding.data(), size, again.get()) == 0);
    SPAN_FUZZ_REQUIRE(std::memcmp(again.get(), got.get(), sizeof(Record)) == 0);
}

}  // namespace

// Refused encodings are what a fuzzer mostly feeds: the line each would print would drown its
// report, so this definition interposes the engine's.
extern "C" __attribute__((visibility("default"))) int tlvu_error_print(const char *, ...) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size - 1 > UINT32_MAX) return 0;
    const auto len = static_cast<std::uint32_t>(size - 1);
    // An address even for no bytes, so that an empty encoding is not a null one.
    const std::unique_ptr<std::uint8_t[]> tlv(new std::uint8_t[len]);
    std::memcpy(tlv.get(), data + 1, len);
    if (data[0] % 2 == 0)
        run(kSsnIf, tlv.get(), len);
    else
        run(kSsn, tlv.get(), len);
    return 0;
}
