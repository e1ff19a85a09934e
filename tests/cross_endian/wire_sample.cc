// wire_sample: the bytes one SPAN process hands another, written by one build and read by
// another. `write DIR` stores network-form records, TLV encodings and peer messages built
// from fixed host-form records; `read DIR` decodes every file and prints the host-form
// records as text. A big-endian and a little-endian build must write identical files and
// print identical text for each other's files.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "peer_msg_build.h"
#include "sample_records.h"
#include "span_utils.h"

namespace {

using bytes = std::vector<std::uint8_t>;

span_ssn_if_hw_prg_info_t sample_info() {
    span_ssn_if_hw_prg_info_t r = span_test::distinct_ssn_if_hw_prg_info();
    r.f13_vsans.size = SPAN_VSAN_BITSET_BYTES;
    r.f13_vsans.bits[0] = 0x02;
    r.f13_vsans.bits[12] = 0x01;
    r.f13_vsans.bits[511] = 0x80;
    return r;
}

span_src_port_cfg_t sample_v1() {
    span_src_port_cfg_t r;
    std::memset(&r, 0, sizeof r);
    r.byte0 = 0xB0;
    r.byte1 = 0xB1;
    r.byte2 = 0xB2;
    r.if_index_a = 0x02000001;
    r.if_index_b = 0x02000002;
    r.word = 0xC0DE0001;
    r.vsans.size = SPAN_VSAN_BITSET_BYTES;
    // 0x44 has bits 2 and 6 set, which in byte 3 are VSANs 26 and 30; read_all prints this byte
    // raw rather than as a list.
    r.vsans.bits[3] = 0x44;
    return r;
}

bool write_file(const std::string &path, const void *data, std::size_t n) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(n));
    return static_cast<bool>(out);
}

// Replaces whatever `data` held, so one buffer can serve several files. A file that cannot be
// opened gives false, while an empty file gives true with no bytes, which leaves length checks to
// the caller.
bool read_file(const std::string &path, bytes &data) {
    std::ifstream in(path, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), {});
    return static_cast<bool>(in) || in.eof();
}

void print_info(const char *what, const span_ssn_if_hw_prg_info_t &r) {
    std::printf("%s: f1=%08" PRIx32 " f2=%08" PRIx32 " f3=%02x f4=%02x f5=%02x f6=%02x f7=%04x f8=%04x f9=%04x "
                "f10=%04x f11=%08" PRIx32 " f12=%08" PRIx32 " vsans.size=%" PRIu32 " vsans:",
                what, r.f1_if_index, r.f2_if_index, r.f3_u8, r.f4_u8, r.f5_u8, r.f6_u8, r.f7_u16, r.f8_u16, r.f9_u16,
                r.f10_u16, r.f11_u32, r.f12_if_index, r.f13_vsans.size);
    // VSAN v is bit v % 8, counted from the least significant, of byte v / 8. Testing single bytes
    // keeps the printed list independent of the host's byte order.
    for (unsigned v = 0; v < 8 * SPAN_VSAN_BITSET_BYTES; ++v)
        if (r.f13_vsans.bits[v / 8] & (1u << (v % 8))) std::printf(" %u", v);
    std::printf("\n");
}

struct message_file {
    peer_format_t format;
    int tlv_form;
    // Only the writer passes this on. The reader gives peer_msg_extract_len no gap, so extraction
    // has to cope with the 5 and the 3 used below without being told.
    std::uint32_t gap;
    const char *name;
};
// Both modes walk this one table, so a new row is written and read back alike, and the row order
// is the order of the printed lines.
const message_file kMessages[] = {
    {PEER_FIB, 0, 0, "fib_v1.msg"},    {PEER_FIB, 1, 5, "fib_tlv.msg"},     {PEER_ACL, 0, 0, "acl_v1.msg"},
    {PEER_ACL, 1, 3, "acl_tlv.msg"},   {PEER_FCFWD, 0, 0, "fcfwd_v1.msg"}, {PEER_FCFWD, 1, 0, "fcfwd_tlv.msg"},
};

int write_all(const std::string &dir) {
    const span_ssn_if_hw_prg_info_t info = sample_info();
    const span_src_port_cfg_t v1 = sample_v1();
    span_ssn_if_hw_prg_info_t info_wire;
    span_src_port_cfg_t v1_wire;
    // The struct is stored whole, so any byte the conversion does not set must already have a
    // fixed value.
    std::memset(&v1_wire, 0, sizeof v1_wire);
    if (span_ssn_if_hw_prg_info_hton(&info_wire, &info) != 0 || span_src_port_cfg_hton(&v1_wire, &v1) != 0) return 1;
    bool ok = write_file(dir + "/ssn_if.net", &info_wire, sizeof info_wire) &&
              write_file(dir + "/src_port.net", &v1_wire, sizeof v1_wire);
    bytes tlv(span_ssn_if_hw_prg_info_get_tlv_sz(&info));
    std::uint32_t written = 0;
    ok = ok && span_ssn_if_hw_prg_info_to_tlv(&info, tlv.data(), static_cast<std::uint32_t>(tlv.size()), sizeof info,
                                              &written, 0) == 0;
    // Stores the length the encoder reported, not the size of the buffer.
    ok = ok && write_file(dir + "/ssn_if.tlv", tlv.data(), written);
    for (const message_file &m : kMessages) {
        // The buffer starts zeroed for each message, and only the n bytes built are stored. A
        // result of 0 counts as failure; after any failure the loop goes on but writes no more
        // files.
        bytes msg(2048);
        const std::size_t n = peer_msg_build(m.format, m.tlv_form, &v1, &info, m.gap, msg.data(), msg.size());
        ok = ok && n != 0 && write_file(dir + "/" + m.name, msg.data(), n);
    }
    return ok ? 0 : 1;
}

int read_all(const std::string &dir) {
    bytes data;
    span_ssn_if_hw_prg_info_t info;
    span_src_port_cfg_t v1;
    // The exact size check must come before the memcpy, which reads a full struct from the buffer.
    if (!read_file(dir + "/ssn_if.net", data) || data.size() != sizeof info) return 1;
    span_ssn_if_hw_prg_info_t wire;
    // Copying into a real struct avoids reading the byte buffer through a struct pointer, with its
    // alignment and aliasing problems.
    std::memcpy(&wire, data.data(), sizeof wire);
    if (span_ssn_if_hw_prg_info_ntoh(&info, &wire) != 0) return 1;
    print_info("ssn_if.net", info);

    if (!read_file(dir + "/src_port.net", data) || data.size() != sizeof v1) return 1;
    span_src_port_cfg_t v1_wire;
    std::memcpy(&v1_wire, data.data(), sizeof v1_wire);
    std::memset(&v1, 0, sizeof v1);
    if (span_src_port_cfg_ntoh(&v1, &v1_wire) != 0) return 1;
    std::printf("src_port.net: byte0=%02x byte1=%02x byte2=%02x a=%08" PRIx32 " b=%08" PRIx32 " word=%08" PRIx32
                " vsans.size=%" PRIu32 " bits[3]=%02x\n",
                v1.byte0, v1.byte1, v1.byte2, v1.if_index_a, v1.if_index_b, v1.word, v1.vsans.size, v1.vsans.bits[3]);

    if (!read_file(dir + "/ssn_if.tlv", data)) return 1;
    if (span_set_ssn_if_hw_prg_info_to_struct(data.data(), &info) != 0) return 1;
    print_info("ssn_if.tlv", info);

    for (const message_file &m : kMessages) {
        if (!read_file(dir + "/" + m.name, data)) return 1;
        const std::int32_t selector = peer_msg_selector(m.format, m.tlv_form);
        // `info` is reused for each message, so clearing it keeps one file's values from being
        // printed as the next one's.
        std::memset(&info, 0, sizeof info);
        if (peer_msg_extract_len(m.format, selector, data.data(), static_cast<std::uint32_t>(data.size()), &info) != 0)
            return 1;
        print_info(m.name, info);
    }
    return 0;
}

}  // namespace

// Exit status 2 means a bad command line; 1 means that a conversion, a build or a file failed in
// the chosen mode.
int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s write|read DIR\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "write") return write_all(argv[2]);
    if (mode == "read") return read_all(argv[2]);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
