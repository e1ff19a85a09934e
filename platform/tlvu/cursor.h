// Byte cursors over encodings: a reader and a writer that know their remaining bytes and check
// before every access, and the record and field headers that tlvu.h draws.
#ifndef PLATFORM_TLVU_CURSOR_H
#define PLATFORM_TLVU_CURSOR_H

#include <cstdint>
#include <cstring>

#include "common/big_endian.h"
#include "tlvu/tlvu.h"

namespace tlvu {

inline constexpr std::uint32_t kHeaderBytes = TLVU_RECORD_HEADER_BYTES;  // a field header is as long
inline constexpr std::uint32_t kCountBytes = 4;   // the element count in front of a counted array

// A field header's 8 bytes as they lie in memory, read as one host word, and the word that a
// header of `number` and `length` reads as: compared so, the header's bytes need no swap, and a
// run's constant length is swapped once, at build time.
[[nodiscard, gnu::always_inline]] inline std::uint64_t header_as_read(const std::uint8_t *at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}
[[nodiscard, gnu::always_inline]] inline std::uint64_t header_as_laid(std::uint32_t number, std::uint32_t length) {
    std::uint8_t bytes[kHeaderBytes];
    byte_order::store_big(bytes, number);
    byte_order::store_big(bytes + 4, length);
    return header_as_read(bytes);
}

// One field of a list as its header frames it: `length` bytes of value at `value`.
struct field {
    std::uint32_t number;
    std::uint32_t length;
    const std::uint8_t *value;
};

// A cursor over a field list. A nested record's value becomes a reader of its own, which
// cannot run past its parent's value.
struct reader {
    const std::uint8_t *at;
    std::uint32_t left;

    // Frames the next field: a whole header is left, and its value fits in what is left after it.
    [[nodiscard, gnu::always_inline]] std::uint32_t frame_next(field &f) {
        if (left < kHeaderBytes) return TLVU_ERR_TRUNCATED;
        const std::uint32_t length = byte_order::load_big<std::uint32_t>(at + 4);
        if (length > left - kHeaderBytes) return TLVU_ERR_TRUNCATED;
        f = {byte_order::load_big<std::uint32_t>(at), length, at + kHeaderBytes};
        at += kHeaderBytes + length;
        left -= kHeaderBytes + length;
        return 0;
    }

    // The next field, after the checks that every reader makes: framed, and its number rises
    // above `last_number`, which becomes it.
    [[nodiscard, gnu::always_inline]] std::uint32_t next_field(std::uint32_t &last_number, field &f) {
        if (const std::uint32_t rc = frame_next(f); rc != 0) return rc;
        if (f.number <= last_number) return TLVU_ERR_FIELD_NUMBER;
        last_number = f.number;
        return 0;
    }

    // Takes the next field if its header reads exactly `number` and `length` and its value
    // fits, in one comparison of the header's bytes; leaves the cursor as it was otherwise.
    // The caller vouches that `number` rises above the number before.
    [[nodiscard, gnu::always_inline]] bool next_field_is(std::uint32_t number, std::uint32_t length, field &f) {
        if (left < std::uint64_t{kHeaderBytes} + length) return false;
        if (header_as_read(at) != header_as_laid(number, length)) return false;
        f = {number, length, at + kHeaderBytes};
        at += kHeaderBytes + length;
        left -= kHeaderBytes + length;
        return true;
    }

    // Whether a header is left and numbers the next field `number`.
    [[nodiscard, gnu::always_inline]] bool next_number_is(std::uint32_t number) const {
        return left >= kHeaderBytes && byte_order::load_big<std::uint32_t>(at) == number;
    }
};

// The record header. With `self_bounded` the header's own length is the bound (the caller
// vouches for those bytes); otherwise tlv_len is, and the encoding must fit inside it.
[[nodiscard]] inline std::uint32_t open_encoding(const std::uint8_t *tlv, std::uint32_t tlv_len, bool self_bounded,
                                                 reader &fields) {
    if (!self_bounded && tlv_len < kHeaderBytes) return TLVU_ERR_TRUNCATED;
    if (byte_order::load_big<std::uint32_t>(tlv) != TLVU_RECORD_MAGIC) return TLVU_ERR_BAD_HEADER;
    const auto length = byte_order::load_big<std::uint32_t>(tlv + 4);
    if (!self_bounded && length > tlv_len - kHeaderBytes) return TLVU_ERR_TRUNCATED;
    fields = {tlv + kHeaderBytes, length};
    return 0;
}

// A cursor over the caller's output: nothing is written before the room for it is checked.
struct writer {
    std::uint8_t *at;
    std::uint32_t left;

    [[nodiscard]] bool room_for(std::uint64_t bytes) const { return bytes <= left; }

    // The next `bytes` bytes, once room_for(bytes) has held.
    std::uint8_t *take(std::uint32_t bytes) {
        std::uint8_t *start = at;
        at += bytes;
        left -= bytes;
        return start;
    }
};

inline void put_field_header(std::uint8_t *at, std::uint32_t number, std::uint32_t length) {
    byte_order::store_big(at, number);
    byte_order::store_big(at + 4, length);
}

inline void put_record_header(std::uint8_t *at, std::uint32_t fields_length) {
    byte_order::store_big(at, TLVU_RECORD_MAGIC);
    byte_order::store_big(at + 4, fields_length);
}

}  // namespace tlvu

#endif  // PLATFORM_TLVU_CURSOR_H
