// Many threads call every exported function of libspan_utils.so at once, each on records of its
// own: the conversions, the peer-message adapters (v1 and TLV forms, with and without the
// message's length) and the decoders behind them, the defaults, the descriptor tables'
// initialisers and count callback, the seven TLV operations of each record, its bounded size
// query and the adapters (against the real TLV engine), the senders over the real messaging
// layer to a service in this process, and the assertion record. Under ThreadSanitizer (the tsan
// preset) a data race ends the test; in every build each thread's results, bytes and printed
// lines must be exactly those that the same calls give when made alone, and the shared outputs
// (the assertion log, the requests received, the lines printed) must hold exactly what the calls
// produced.
//
// Nothing reaches the machine's /log or system log: this test defines span_assert_record_write,
// which the library calls for its null records, and sends each record to a private log and the
// test's system-log sink (syslog_capture.h) through the facility's hidden entry point (linked
// from a static library built from the library's source); the TLV engine's error printer is a
// mock (tlvu_print_mock), so that each thread's lines can be seen.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "scratch_dir.h"
#include "assert_log.h"
#include "assert_log_pieces.h"
#include "mocks.h"
#include "ovra/ovra.h"
#include "ovra_test_support.h"
#include "peer_msg_build.h"
#include "span_assert.h"
#include "span_utils.h"
#include "stdout_capture.h"
#include "syslog_capture.h"
#include "tlv_families.h"
#include "tlvu/tlvu.h"

namespace {

// Where the library's assertion records go; set while no worker runs.
const char *g_log_path = nullptr;

// What the calling thread has had printed through the TLV engine.
thread_local std::vector<std::string> t_printed;

}  // namespace

extern "C" void span_assert_record_write(const char *function, int32_t line) {
    span::assert_record_write_to(g_log_path, span_test_support::capture_syslog, function, line);
}

namespace {

using namespace span_test_support;

constexpr int kThreads = 8;
constexpr int kRounds = 6;
constexpr std::uint32_t kCounters = 3;
constexpr std::size_t kTlvBytes = 2048;      // room for any record's encoding
constexpr std::size_t kDecodedBytes = 2048;  // room for any record decoded, counters and all
constexpr std::size_t kMessageBytes = 2048;  // room for any peer message
constexpr int kMostAttempts = 20000;  // of a send that the service's full queue refuses
constexpr auto kWatchdog = std::chrono::seconds(120);

// ---- One thread's results, in the order of its calls --------------------------------------

class transcript {
  public:
    void add(const std::string &call, std::uint64_t result, const void *bytes = nullptr, std::size_t count = 0) {
        std::string entry = call + " -> " + std::to_string(result);
        if (bytes != nullptr) {
            entry += " :";
            const auto *p = static_cast<const unsigned char *>(bytes);
            static const char digits[] = "0123456789abcdef";
            for (std::size_t i = 0; i < count; ++i) {
                entry += digits[p[i] >> 4];
                entry += digits[p[i] & 15];
            }
        }
        entries_.push_back(std::move(entry));
    }
    template <class T>
    void add_record(const std::string &call, std::uint64_t result, const T &record) {
        add(call, result, &record, sizeof record);
    }
    // The lines that the calls so far printed, then those that they sent to the system log.
    void add_printed() {
        for (const std::string &line : t_printed) entries_.push_back("printed " + line);
        t_printed.clear();
        for (const syslog_line &line : take_syslog_lines()) {
            entries_.push_back("printed syslog " + std::to_string(line.priority) + " " + line.message);
        }
    }
    const std::vector<std::string> &entries() const { return entries_; }

    // The result of the first entry for `call`, or "(no such call)".
    std::string result_of(const std::string &call) const {
        const std::string start = call + " -> ";
        for (const std::string &e : entries_) {
            if (e.compare(0, start.size(), start) == 0) return e.substr(start.size(), e.find(" :") - start.size());
        }
        return "(no such call)";
    }
    std::size_t count_starting(const std::string &start) const {
        std::size_t n = 0;
        for (const std::string &e : entries_) n += e.compare(0, start.size(), start) == 0;
        return n;
    }

  private:
    std::vector<std::string> entries_;
};

// Where two transcripts part, for the failure message.
std::string first_difference(const transcript &got, const transcript &want) {
    const auto &a = got.entries();
    const auto &b = want.entries();
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string x = i < a.size() ? a[i] : "(nothing)", y = i < b.size() ? b[i] : "(nothing)";
        if (x != y) return "call " + std::to_string(i) + ":\n  concurrent: " + x + "\n  alone:      " + y;
    }
    return "";
}

// ---- Each thread's records ----------------------------------------------------------------

struct thread_records {
    span_src_port_cfg_t cfg;
    span_ssn_if_hw_prg_info_t if_info;
    span_ssn_hw_prg_info_t hw_info;
    vsan_bitset_t vsans;
    span_per_mod_hw_counters_t counter;
    alignas(span_hw_counters_payload_t) unsigned char counters[SPAN_HW_COUNTERS_PAYLOAD_BYTES(kCounters)];

    const span_hw_counters_payload_t *payload() const {
        return static_cast<const span_hw_counters_payload_t *>(static_cast<const void *>(counters));
    }
};

void fill_vsans(vsan_bitset_t &set, int seed) {
    set.size = SPAN_VSAN_BITSET_BYTES;
    for (std::size_t i = 0; i < sizeof set.bits; ++i) set.bits[i] = static_cast<std::uint8_t>(i * 7 + seed * 31);
}

thread_records records_for(int thread) {
    const auto u8 = [&](int k) { return static_cast<std::uint8_t>(thread * 16 + k); };
    const auto u16 = [&](int k) { return static_cast<std::uint16_t>(0x1000 * k + thread); };
    const auto u32 = [&](int k) { return static_cast<std::uint32_t>(0x01000000u * static_cast<unsigned>(k) + thread); };
    thread_records r{};
    r.cfg = {u8(1), u8(2), u8(3), 0, u32(4), u32(5), u32(6), {}};
    fill_vsans(r.cfg.vsans, thread);
    r.if_info = {u32(1), u32(2), u8(3), u8(4), u8(5), u8(6), u16(7), u16(8), u16(9), u16(10), u32(11), u32(12), {}};
    fill_vsans(r.if_info.f13_vsans, thread + 100);
    r.hw_info.f1_u32 = u32(1);
    r.hw_info.f2_u8 = u8(2);
    r.hw_info.f3_u8 = u8(3);
    r.hw_info.f6_u32 = u32(6);
    r.hw_info.f8_u32 = u32(8);
    r.hw_info.f11_u8 = u8(11);
    fill_vsans(r.vsans, thread + 200);
    r.counter.f1_counter = u32(9);
    span_hw_counters_payload_t head = {u32(1), u32(2), kCounters};
    std::memcpy(r.counters, &head, sizeof head);
    for (std::uint32_t i = 0; i < kCounters; ++i) {
        const span_per_mod_hw_counters_t entry = {u32(20 + static_cast<int>(i))};
        std::memcpy(r.counters + sizeof head + i * sizeof entry, &entry, sizeof entry);
    }
    return r;
}

// ---- The TLV operations of each record -----------------------------------------------------

// The thread's record of each family, and its length in bytes.
std::pair<const void *, std::uint32_t> record_of(const span_test::family &family, const thread_records &r) {
    if (&family == &span_test::kVsanBitset) return {&r.vsans, sizeof r.vsans};
    if (&family == &span_test::kSsnIfHwPrgInfo) return {&r.if_info, sizeof r.if_info};
    if (&family == &span_test::kSsnHwPrgInfo) return {&r.hw_info, sizeof r.hw_info};
    if (&family == &span_test::kPerModHwCounters) return {&r.counter, sizeof r.counter};
    if (&family == &span_test::kHwCountersPayload) return {r.payload(), sizeof r.counters};
    ADD_FAILURE() << "no record for " << family.prefix;
    return {nullptr, 0};
}

// Encodes the record, then sizes, decodes, fetches from and walks that encoding.
void run_tlv_ops(const span_test::family &ops, const thread_records &r, transcript &out) {
    const auto [record, record_len] = record_of(ops, r);
    const std::string &prefix = ops.prefix;
    out.add(prefix + "_get_tlv_sz", ops.get_tlv_sz(record));

    std::uint8_t tlv[kTlvBytes] = {};
    std::uint32_t written = 0;
    out.add(prefix + "_to_tlv", ops.to_tlv(record, tlv, sizeof tlv, record_len, &written, 0), tlv, sizeof tlv);
    out.add(prefix + "_to_tlv written", written);
    const std::uint32_t tlv_len = std::min<std::uint32_t>(written, sizeof tlv);

    out.add(prefix + "_get_struct_sz", static_cast<std::uint32_t>(ops.get_struct_sz(tlv)));
    out.add(prefix + "_get_struct_sz_len", static_cast<std::uint32_t>(ops.get_struct_sz_len(tlv, tlv_len)));

    alignas(std::max_align_t) unsigned char decoded[kDecodedBytes];
    std::memset(decoded, 0xA5, sizeof decoded);
    void *ref = decoded;
    out.add(prefix + "_to_struct", ops.to_struct(&ref, tlv, tlv_len, TLVU_DECODE_INIT), decoded, sizeof decoded);
    out.add(prefix + "_to_struct ref kept", ref == decoded);
    out.add(prefix + "_to_struct gives the record back", std::memcmp(decoded, record, record_len) == 0);

    unsigned char field[kTlvBytes] = {};
    std::uint32_t field_len = sizeof field;
    out.add(prefix + "_get_field", ops.get_field(tlv, tlv_len, 1, field, &field_len), field,
            std::min<std::size_t>(field_len, sizeof field));
    out.add(prefix + "_get_field length", field_len);

    tlvu_field_itr_t itr{};
    const std::uint32_t init = ops.field_itr_init(&itr, tlv, tlv_len, 1, 0);
    out.add(prefix + "_field_itr_init", init);
    std::uint32_t next = init;
    for (int i = 0; init == 0 && i < 64; ++i) {
        tlvu_field_t f{};
        next = ops.field_get_next(&itr, &f);
        const bool inside = f.value >= tlv && f.value + f.value_len <= tlv + sizeof tlv;
        out.add(prefix + "_field_get_next " + std::to_string(f.field_num) + " at " +
                    std::to_string(inside ? f.value - tlv : -1),
                next, inside ? f.value : nullptr, inside ? f.value_len : 0);
        if (next != 0) break;
    }
    out.add(prefix + " walk ended", next);
}

// The session-interface record out of each peer message format, both forms, with and without
// the message's length; and the two decoders that the adapters use.
void run_peer_calls(const thread_records &r, transcript &out) {
    for (const peer_format_t format : {PEER_FIB, PEER_ACL, PEER_FCFWD}) {
        for (const int tlv_form : {0, 1}) {
            const std::string name = std::string(peer_msg_format_name(format)) + (tlv_form ? " TLV" : " v1");
            std::uint8_t msg[kMessageBytes];
            const std::size_t len = peer_msg_build(format, tlv_form, &r.cfg, &r.if_info, 2, msg, sizeof msg);
            out.add(name + " message", len, msg, len);
            const std::int32_t selector = peer_msg_selector(format, tlv_form);
            const auto msg_len = static_cast<std::uint32_t>(len);
            span_ssn_if_hw_prg_info_t info;
            std::memset(&info, 0x77, sizeof info);
            out.add_record(name + " without its length", peer_msg_extract(format, selector, msg, &info), info);
            std::memset(&info, 0x77, sizeof info);
            out.add_record(name + " with its length", peer_msg_extract_len(format, selector, msg, msg_len, &info),
                           info);
            if (tlv_form) out.add(name + " gives the record back", std::memcmp(&info, &r.if_info, sizeof info) == 0);
            std::memset(&info, 0x77, sizeof info);
            out.add_record(name + " one byte short",
                           peer_msg_extract_len(format, selector, msg, msg_len - 1, &info), info);
        }
    }

    std::uint8_t tlv[kTlvBytes] = {};
    std::uint32_t written = 0;
    out.add("span_ssn_if_hw_prg_info_to_tlv for the decoder",
            span_ssn_if_hw_prg_info_to_tlv(&r.if_info, tlv, sizeof tlv, sizeof r.if_info, &written, 0));
    span_ssn_if_hw_prg_info_t info;
    std::memset(&info, 0x66, sizeof info);
    out.add_record("span_set_ssn_if_hw_prg_info_to_struct", span_set_ssn_if_hw_prg_info_to_struct(tlv, &info), info);
    out.add("span_set_ssn_if_hw_prg_info_to_struct null", span_set_ssn_if_hw_prg_info_to_struct(tlv, nullptr));
    std::memset(&info, 0x66, sizeof info);
    out.add_record("span_set_ssn_if_hw_prg_info_to_struct_len",
                   span_set_ssn_if_hw_prg_info_to_struct_len(tlv, written, &info), info);
    span_src_port_cfg_t v1{};
    out.add("span_src_port_cfg_hton for the v1 decoder", span_src_port_cfg_hton(&v1, &r.cfg));
    std::memset(&info, 0x66, sizeof info);
    out.add_record("span_set_ssn_if_hw_prg_info_to_struct_from_v1",
                   span_set_ssn_if_hw_prg_info_to_struct_from_v1(&v1, &info), info);
}

// ---- Everything whose results do not depend on other threads -------------------------------

void run_alone_calls(int thread, const thread_records &r, transcript &out) {
    // The version and the names of results: constants, whoever asks.
    out.add("span_utils_version", span_utils_version());
    for (const std::uint32_t code : {0u, SPAN_ERR_NULL_ARG, SPAN_ERR_MSG_TOO_SHORT, TLVU_ERR_TRUNCATED, TLVU_ITR_END,
                                     std::uint32_t{EAGAIN}, std::uint32_t{ECONNREFUSED}, 0xFFFFFFFFu})
        out.add(std::string("span_strerror ") + span_strerror(code), code);

    // Conversions, both directions, and the null record.
    span_src_port_cfg_t cfg_net{}, cfg_back{};
    out.add_record("span_src_port_cfg_hton", span_src_port_cfg_hton(&cfg_net, &r.cfg), cfg_net);
    out.add_record("span_src_port_cfg_ntoh", span_src_port_cfg_ntoh(&cfg_back, &cfg_net), cfg_back);
    out.add("span_src_port_cfg_hton null", span_src_port_cfg_hton(nullptr, &r.cfg));
    out.add("span_src_port_cfg_ntoh null", span_src_port_cfg_ntoh(&cfg_back, nullptr));
    span_ssn_if_hw_prg_info_t if_net{}, if_back{};
    out.add_record("span_ssn_if_hw_prg_info_hton", span_ssn_if_hw_prg_info_hton(&if_net, &r.if_info), if_net);
    out.add_record("span_ssn_if_hw_prg_info_ntoh", span_ssn_if_hw_prg_info_ntoh(&if_back, &if_net), if_back);
    out.add("span_ssn_if_hw_prg_info_hton null", span_ssn_if_hw_prg_info_hton(&if_net, nullptr));
    out.add("span_ssn_if_hw_prg_info_ntoh null", span_ssn_if_hw_prg_info_ntoh(nullptr, &if_net));

    // Defaults, over whatever the record held before, and their null records (assertion
    // records and system-log lines).
    span_ssn_hw_prg_info_t defaults;
    std::memset(&defaults, 0x5A, sizeof defaults);
    out.add_record("span_ssn_hw_prg_info_default_init", span_ssn_hw_prg_info_default_init(&defaults), defaults);
    std::memset(&defaults, 0xC3, sizeof defaults);
    out.add_record("span_ssn_hw_prg_info_tlvu_init", span_ssn_hw_prg_info_tlvu_init(&defaults), defaults);
    out.add("span_ssn_hw_prg_info_default_init null", span_ssn_hw_prg_info_default_init(nullptr));
    out.add("span_ssn_hw_prg_info_tlvu_init null", span_ssn_hw_prg_info_tlvu_init(nullptr));

    // The tables' other initialisers and the count callback.
    vsan_bitset_t vsans = r.vsans;
    out.add_record("span_vsan_bitset_tlvu_init", span_vsan_bitset_tlvu_init(&vsans), vsans);
    span_ssn_if_hw_prg_info_t if_info = r.if_info;
    out.add_record("span_ssn_if_hw_prg_info_tlvu_init", span_ssn_if_hw_prg_info_tlvu_init(&if_info), if_info);
    out.add("span_hw_counters_payload_get_sz", span_hw_counters_payload_get_sz(r.payload()));

    run_peer_calls(r, out);

    // The seven TLV operations of each record, and its bounded size query.
    for (const span_test::family *family : span_test::kAllFamilies) run_tlv_ops(*family, r, out);

    // The adapters.
    std::uint8_t tlv[kTlvBytes] = {};
    std::uint32_t written = 0;
    out.add("span_set_ssn_hw_prg_info_to_tlv",
            span_set_ssn_hw_prg_info_to_tlv(&r.hw_info, tlv, sizeof tlv, sizeof r.hw_info, &written, 0), tlv,
            sizeof tlv);
    span_ssn_hw_prg_info_t hw_info;
    std::memset(&hw_info, 0x3C, sizeof hw_info);
    out.add_record("span_set_ssn_hw_prg_info_to_struct", span_set_ssn_hw_prg_info_to_struct(tlv, &hw_info), hw_info);
    std::memset(&hw_info, 0x3C, sizeof hw_info);
    out.add_record("span_set_ssn_hw_prg_info_to_struct_len",
                   span_set_ssn_hw_prg_info_to_struct_len(tlv, written, &hw_info), hw_info);
    out.add("span_get_ssn_if_hw_prg_info_get_tlv_sz", span_get_ssn_if_hw_prg_info_get_tlv_sz(&r.if_info));
    std::memset(tlv, 0, sizeof tlv);
    written = 0;
    out.add("span_set_ssn_if_hw_prg_info_to_tlv",
            span_set_ssn_if_hw_prg_info_to_tlv(&r.if_info, tlv, sizeof tlv, sizeof r.if_info, &written, 0), tlv,
            sizeof tlv);

    // The senders' null requests: an assertion record each, nothing sent or printed.
    out.add("span_send_fv_port_pre_init_config_req null",
            span_send_fv_port_pre_init_config_req(OVRA_INVALID_HANDLE, nullptr, 0));
    out.add("span_send_fv_port_cleanup_req null", span_send_fv_port_cleanup_req(OVRA_INVALID_HANDLE, nullptr, 0));

    // The assertion record itself (the exported name is this test's own; this is its body).
    span::assert_record_write_to(g_log_path, capture_syslog, ("span_stress_thread_" + std::to_string(thread)).c_str(),
                                 thread);

    out.add_printed();
}

// ---- The senders, over the messaging layer ----------------------------------------------------

enum sender { kPreInit, kCleanup };
constexpr const char *kSenderNames[] = {"span_send_fv_port_pre_init_config_req", "span_send_fv_port_cleanup_req"};

std::uint32_t send(sender s, std::uint32_t handle, const span_fv_port_req_t &req, std::uint32_t arg) {
    return s == kPreInit ? span_send_fv_port_pre_init_config_req(handle, &req, arg)
                         : span_send_fv_port_cleanup_req(handle, &req, arg);
}

// The request of one thread's round, and the argument that goes with it: every message that
// arrives says whose and which it is.
constexpr std::uint32_t kWord0 = 0xF0000000u, kWord2 = 0x0000C0DEu;
span_fv_port_req_t request_for(int thread, int round) {
    const auto t = static_cast<std::uint32_t>(thread), n = static_cast<std::uint32_t>(round);
    return {kWord0 | t, n, kWord2 | t << 16, t * kRounds + n};
}
std::uint32_t arg_for(int thread, int round) {
    return static_cast<std::uint32_t>(thread) << 16 | static_cast<std::uint32_t>(round);
}

// Every result that a thread's sends gave, by sender and result.
using send_tally = std::map<std::pair<int, std::uint32_t>, int>;
constexpr std::uint32_t kNoHandle = 0xFFFFFFFFu;  // in a tally: the handle would not open

// Both requests to the service, and both to a realm where nothing serves, through a handle
// opened for the round and closed after it, while the other threads open, send and close too.
void run_sends(int thread, int round, std::uint32_t to_service, const std::string &nobody_realm,
               send_tally &delivered, send_tally &refused) {
    const span_fv_port_req_t req = request_for(thread, round);
    std::uint32_t to_nobody = OVRA_INVALID_HANDLE;
    const bool opened = ovra_open(nobody_realm.c_str(), &to_nobody) == 0;
    for (sender s : {kPreInit, kCleanup}) {
        // A full queue is the service's to drain: the caller tries again.
        for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
            const std::uint32_t result = send(s, to_service, req, arg_for(thread, round));
            ++delivered[{s, result}];
            if (result != EAGAIN) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ++refused[{s, opened ? send(s, to_nobody, req, arg_for(thread, round)) : kNoHandle}];
    }
    if (opened) ovra_close(to_nobody);
}

std::uint32_t be32(const unsigned char *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// What the service made of each message: (opcode, thread, round) -> times received, and any
// message that is not exactly the request of its thread and round.
struct received {
    std::map<std::tuple<std::uint32_t, int, int>, int> count;
    std::vector<std::string> wrong;
};

void check_message(const ovra_msg_info_t &info, const unsigned char *p, received &got) {
    const int thread = static_cast<int>(info.arg >> 16), round = static_cast<int>(info.arg & 0xFFFF);
    const span_fv_port_req_t req = request_for(thread, round);
    bool ok = info.arg7 == 0 && info.arg8 == 0 && thread < kThreads && round < kRounds;
    if (ok && info.opcode == SPAN_FV_PORT_PRE_INIT_CFG_OPCODE && info.length == SPAN_FV_PORT_PRE_INIT_CFG_MSG_BYTES) {
        int bits = 0;
        for (std::size_t i = 22; i < 534; ++i) bits += __builtin_popcount(p[i]);
        ok = ok && be32(p) == req.word0 && be32(p + 4) == req.word1 && p[8] == 1 && p[9] == 0 && be32(p + 10) == 0 &&
             be32(p + 14) == req.vsan_id && be32(p + 18) == SPAN_VSAN_BITSET_BYTES && bits == 1 &&
             (p[22 + req.vsan_id / 8] >> (req.vsan_id % 8) & 1) == 1 && p[534] == 0 && p[535] == 1 &&
             be32(p + 536) == req.word2;
    } else if (info.opcode == SPAN_FV_PORT_CLEANUP_OPCODE && info.length == SPAN_FV_PORT_CLEANUP_MSG_BYTES) {
        ok = ok && be32(p) == 0 && be32(p + 4) == req.word0 && be32(p + 8) == req.vsan_id && be32(p + 12) == 0x80000000u;
    } else {
        ok = false;
    }
    if (!ok) {
        got.wrong.push_back("opcode " + std::to_string(info.opcode) + " length " + std::to_string(info.length) +
                            " arg " + std::to_string(info.arg));
        return;
    }
    ++got.count[{info.opcode, thread, round}];
}

std::string fresh_realm(const char *what) { return std::string("stress-") + what + "-" + std::to_string(getpid()); }

class ThreadStress : public ::testing::Test {
  protected:
    ThreadStress() {
        ON_CALL(printer_, error_print).WillByDefault([](const std::string &, const std::string &line) {
            t_printed.push_back("tlvu " + line);
        });
    }
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    void TearDown() override { g_log_path = nullptr; }
    const span_test::scratch_dir dir_{"span_thread_stress", "/tmp"};
    const std::string alone_log_ = dir_.name("alone"), shared_log_ = dir_.name("assert-backtrace");
    ::testing::NiceMock<tlvu_print_mock> printer_;
};

TEST_F(ThreadStress, EveryExportedFunctionAtOnceOnDistinctRecords) {
    // Each thread's calls made alone first, one thread after another.
    std::vector<thread_records> records;
    std::vector<transcript> alone(kThreads);
    g_log_path = alone_log_.c_str();
    for (int t = 0; t < kThreads; ++t) {
        records.push_back(records_for(t));
        run_alone_calls(t, records.back(), alone[static_cast<std::size_t>(t)]);
    }

    // Made alone, the calls succeed wherever their records are sound, so that the threads below
    // run the engine's and the adapters' working paths, not only their refusals.
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        const transcript &a = alone[static_cast<std::size_t>(t)];
        const std::string ok = "0", yes = "1";
        for (const char *prefix : {"span_vsan_bitset", "span_ssn_if_hw_prg_info", "span_ssn_hw_prg_info",
                                   "span_per_mod_hw_counters", "span_hw_counters_payload"}) {
            const std::string p = prefix;
            EXPECT_EQ(a.result_of(p + "_to_tlv"), ok);
            EXPECT_EQ(a.result_of(p + "_to_struct"), ok);
            EXPECT_EQ(a.result_of(p + "_to_struct gives the record back"), yes);
            EXPECT_NE(a.result_of(p + "_get_struct_sz"), std::to_string(std::uint32_t{0xFFFFFFFFu}));
            EXPECT_EQ(a.result_of(p + "_get_struct_sz_len"), a.result_of(p + "_get_struct_sz"));
            EXPECT_EQ(a.result_of(p + "_get_field"), ok);
            EXPECT_EQ(a.result_of(p + "_field_itr_init"), ok);
            EXPECT_EQ(a.result_of(p + " walk ended"), std::to_string(TLVU_ITR_END));
        }
        for (const char *format : {"FIB", "ACL", "FC-fwd"}) {
            for (const char *form : {" v1", " TLV"}) {
                const std::string name = std::string(format) + form;
                EXPECT_EQ(a.result_of(name + " with its length"), ok) << name;
                EXPECT_EQ(a.result_of(name + " one byte short"), std::to_string(SPAN_ERR_MSG_TOO_SHORT)) << name;
            }
            EXPECT_EQ(a.result_of(std::string(format) + " TLV gives the record back"), yes) << format;
        }
        EXPECT_EQ(a.result_of("span_set_ssn_if_hw_prg_info_to_struct"), ok);
        EXPECT_EQ(a.count_starting("printed tlvu "), 0u) << "a TLV operation failed on a sound record";
        EXPECT_EQ(a.count_starting("printed syslog "), 5u) << "one line per null record and direct call";
    }

    // The service, drained by a thread of its own, and each worker's handle to it.
    const std::string realm = fresh_realm("service"), empty_realm = fresh_realm("nobody");
    std::uint32_t service;
    ASSERT_EQ(ovra_open(realm.c_str(), &service), 0);
    const ovra_addr_t dest = {SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1};
    ASSERT_EQ(ovra_bind(service, &dest), 0);
    std::vector<std::uint32_t> to_service(kThreads);
    for (std::uint32_t &handle : to_service) ASSERT_EQ(ovra_open(realm.c_str(), &handle), 0);

    std::atomic<bool> senders_done{false};
    received got;
    std::vector<std::vector<transcript>> rounds(kThreads, std::vector<transcript>(kRounds));
    std::vector<send_tally> delivered(kThreads), refused(kThreads);
    std::string printed;
    {
        stdout_capture out;
        g_log_path = shared_log_.c_str();
        std::thread receiver([&] {
            const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
            unsigned char payload[SPAN_FV_PORT_PRE_INIT_CFG_MSG_BYTES + 1];
            while (std::chrono::steady_clock::now() < deadline) {
                // Every send has returned once senders_done is set, so what it sent is queued.
                const bool last_pass = senders_done.load();
                ovra_msg_info_t info{};
                if (ovra_recv(service, &info, payload, sizeof payload, 100) >= 0) {
                    check_message(info, payload, got);
                    // A slow service: its queue fills, so sends fail with EAGAIN as well.
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                } else if (ovra_errno_get(service) == ETIMEDOUT && last_pass) {
                    break;
                }
            }
        });
        std::atomic<int> ready{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&, t] {
                const auto i = static_cast<std::size_t>(t);
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();  // all start together
                for (int n = 0; n < kRounds; ++n) {
                    run_alone_calls(t, records[i], rounds[i][static_cast<std::size_t>(n)]);
                    run_sends(t, n, to_service[i], empty_realm, delivered[i], refused[i]);
                }
            });
        }
        for (std::thread &w : workers) w.join();
        senders_done.store(true);
        receiver.join();
        printed = out.text();
    }
    for (const std::uint32_t handle : to_service) ovra_close(handle);
    ovra_close(service);

    // Each thread's results are those of its calls made alone, round after round.
    for (int t = 0; t < kThreads; ++t) {
        for (int n = 0; n < kRounds; ++n) {
            const transcript &mine = rounds[static_cast<std::size_t>(t)][static_cast<std::size_t>(n)];
            const transcript &want = alone[static_cast<std::size_t>(t)];
            // Compared whole, reported at the first difference (the records are long in hex).
            EXPECT_TRUE(mine.entries() == want.entries())
                << "thread " << t << ", round " << n << ", " << first_difference(mine, want);
        }
    }

    // Every request reached the service once, exactly as built; every send to the realm where
    // nothing serves was refused.
    EXPECT_THAT(got.wrong, ::testing::IsEmpty());
    std::map<std::tuple<std::uint32_t, int, int>, int> expected_received;
    std::map<std::string, int> expected_lines;  // what the failed sends must have printed
    for (int t = 0; t < kThreads; ++t) {
        for (int n = 0; n < kRounds; ++n) {
            expected_received[{SPAN_FV_PORT_PRE_INIT_CFG_OPCODE, t, n}] = 1;
            expected_received[{SPAN_FV_PORT_CLEANUP_OPCODE, t, n}] = 1;
        }
        const auto i = static_cast<std::size_t>(t);
        for (sender s : {kPreInit, kCleanup}) {
            const std::pair<int, std::uint32_t> refused_key{s, ECONNREFUSED}, delivered_key{s, 0};
            EXPECT_EQ(refused[i][refused_key], kRounds) << "thread " << t << " " << kSenderNames[s];
            EXPECT_EQ(delivered[i][delivered_key], kRounds) << "thread " << t << " " << kSenderNames[s];
        }
        for (const send_tally *tally : {&delivered[i], &refused[i]}) {
            for (const auto &[key, times] : *tally) {
                const auto &[s, result] = key;
                EXPECT_TRUE(result == 0 || result == EAGAIN || result == ECONNREFUSED)
                    << kSenderNames[s] << " returned " << result;
                if (result != 0 && result != kNoHandle) {
                    expected_lines[std::string(kSenderNames[s]) + ": ovra send error " +
                                   std::strerror(static_cast<int>(result))] += times;
                }
            }
        }
    }
    EXPECT_EQ(got.count, expected_received);

    // Standard output: one whole line per failed send, nothing else.
    std::map<std::string, int> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = printed.find('\n', at)) != std::string::npos; at = nl + 1) {
        ++lines[printed.substr(at, nl - at)];
    }
    EXPECT_EQ(at, printed.size()) << "a line cut short at the end";
    EXPECT_EQ(lines, expected_lines);

    // The shared assertion log: whole pieces, one record per null record and per direct call.
    const std::string log = read_whole_file(shared_log_);
    EXPECT_LE(static_cast<long long>(log.size()), SPAN_ASSERT_LOG_MAX_BYTES) << "the cap would drop records";
    std::vector<log_piece> pieces;
    ASSERT_TRUE(split_log(log, 0, pieces));
    std::map<std::pair<std::string, long>, int> records_by_caller;
    for (const log_piece &p : pieces) {
        if (p.kind != piece_kind::header) continue;
        const auto fields = read_header(p.bytes);
        ASSERT_TRUE(fields.has_value()) << ::testing::PrintToString(p.bytes);
        EXPECT_EQ(fields->pid, static_cast<long>(getpid()));
        ++records_by_caller[{fields->function, fields->line}];
    }
    std::map<std::pair<std::string, long>, int> expected_records = {
        {{"span_send_fv_port_pre_init_config_req", 196}, kThreads * kRounds},
        {{"span_send_fv_port_cleanup_req", 242}, kThreads * kRounds},
        {{"span_ssn_hw_prg_info_default_init", 548}, 2 * kThreads * kRounds},
    };
    for (int t = 0; t < kThreads; ++t) expected_records[{"span_stress_thread_" + std::to_string(t), t}] = kRounds;
    EXPECT_EQ(records_by_caller, expected_records);
    const std::size_t records_written = count_kind(pieces, piece_kind::header);
    EXPECT_EQ(count_kind(pieces, piece_kind::separator), records_written);
    EXPECT_EQ(count_kind(pieces, piece_kind::heading), records_written);
}

// ---- The soak: processes of many threads sharing handles and the log ----------------------

constexpr int kSoakProcesses = 8, kSoakThreads = 32;

// How long the soak runs: SPAN_SOAK_SECONDS (1 to 60), 10 by default.
int soak_seconds() {
    const char *text = std::getenv("SPAN_SOAK_SECONDS");
    const int n = text != nullptr ? std::atoi(text) : 10;
    return std::clamp(n, 1, 60);
}

// What a soak process reports: sends that the service took, assertion records written (their
// system-log lines), rounds whose results differed from the same calls made alone, and sends
// that failed otherwise than with a full queue.
struct soak_report {
    long sent = 0, writes = 0, mismatches = 0, errors = 0;
};

// Entries of a transcript without the system-log lines: past the log's cap, or while the log is
// moved aside, a record may be dropped, and with it its line; those are counted apart.
std::vector<std::string> without_syslog(const transcript &t, long &syslog_lines) {
    std::vector<std::string> kept;
    for (const std::string &e : t.entries()) {
        if (e.rfind("printed syslog ", 0) == 0)
            ++syslog_lines;
        else
            kept.push_back(e);
    }
    return kept;
}

// One soak process: kSoakThreads threads, one handle to the service shared by them all, every
// exported function round after round until the deadline.
[[noreturn]] void soak_process(const std::string &realm, int report, std::chrono::steady_clock::time_point deadline) {
    std::uint32_t shared = OVRA_INVALID_HANDLE;
    if (ovra_open(realm.c_str(), &shared) != 0) _exit(10);
    // Each send that finds the queue full prints its line, as documented: not for this output.
    const int null_output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_output < 0 || dup2(null_output, 1) != 1) _exit(12);
    close(null_output);
    (void)take_syslog_lines();
    std::vector<soak_report> reports(kSoakThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kSoakThreads; ++t) {
        threads.emplace_back([&, t] {
            soak_report &mine = reports[static_cast<std::size_t>(t)];
            const thread_records records = records_for(t);
            transcript alone;
            run_alone_calls(t, records, alone);
            long ignored = 0;
            const std::vector<std::string> want = without_syslog(alone, ignored);
            mine.writes += ignored;
            for (std::uint32_t round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
                transcript now;
                run_alone_calls(t, records, now);
                if (without_syslog(now, mine.writes) != want) ++mine.mismatches;
                const span_fv_port_req_t req = {static_cast<std::uint32_t>(t), round, 0, round % 4096};
                for (sender s : {kPreInit, kCleanup}) {
                    std::uint32_t result = EAGAIN;
                    for (int attempt = 0; attempt < kMostAttempts && result == EAGAIN; ++attempt) {
                        result = send(s, shared, req, static_cast<std::uint32_t>(t));
                        if (result == EAGAIN) std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                    if (result == 0)
                        ++mine.sent;
                    else
                        ++mine.errors;
                }
            }
        });
    }
    for (std::thread &t : threads) t.join();
    soak_report total;
    for (const soak_report &r : reports) {
        total.sent += r.sent;
        total.writes += r.writes;
        total.mismatches += r.mismatches;
        total.errors += r.errors;
    }
    const bool written = write(report, &total, sizeof total) == static_cast<ssize_t>(sizeof total);
    _exit(written ? 0 : 11);
}

TEST_F(ThreadStress, SoakOfProcessesSharingHandlesAndTheLog) {
    const std::string realm = fresh_realm("soak");
    std::uint32_t service;
    ASSERT_EQ(ovra_open(realm.c_str(), &service), 0);
    const ovra_addr_t dest = {SPAN_FV_PORT_DEST_WORD0, SPAN_FV_PORT_DEST_WORD1};
    ASSERT_EQ(ovra_bind(service, &dest), 0);
    g_log_path = shared_log_.c_str();

    // The processes first, while this one has no other thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(soak_seconds());
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    std::vector<pid_t> children;
    std::fflush(nullptr);
    for (int p = 0; p < kSoakProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(reports[0]);
            soak_process(realm, reports[1], deadline);
        }
        children.push_back(pid);
    }
    close(reports[1]);

    // The service counts what it receives. The log is moved aside whenever it nears the cap, so
    // that the records keep landing (a writer opens the log afresh for each record). A writer
    // that opened it just before the move still appends there, however late, so a log moved
    // aside is read up to its last record, which is read again with whatever follows it once
    // every writer has ended; what was read is punched out of the file, so that the disk holds
    // little more than the records not yet read.
    std::atomic<bool> done{false};
    long received = 0, malformed = 0;
    long records = 0, interleaved = 0, faults = 0;
    struct moved_log {
        std::string path;
        off_t read_to = 0;  // every record before this offset has been counted
    };
    std::vector<moved_log> moved;
    const auto read_log = [&](moved_log &m, bool to_the_end) {
        const int fd = open(m.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::string bytes;
        char buf[65536];
        for (ssize_t n; (n = pread(fd, buf, sizeof buf, m.read_to + static_cast<off_t>(bytes.size()))) > 0;)
            bytes.append(buf, static_cast<std::size_t>(n));
        close(fd);
        const span_inspect::assert_log::parsed_log parsed = span_inspect::assert_log::parse(bytes);
        if (!to_the_end && parsed.records.size() < 2) return;
        const std::size_t end = to_the_end ? bytes.size() : parsed.records.back().offset;
        for (const auto &r : parsed.records) {
            if (r.offset >= end) break;
            ++records;
            interleaved += r.interleaved;
        }
        for (const auto &f : parsed.faults) faults += f.offset < end;
        const int hole = open(m.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (hole >= 0) {
            (void)fallocate(hole, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, m.read_to, static_cast<off_t>(end));
            close(hole);
        }
        m.read_to += static_cast<off_t>(end);
    };
    std::thread receiver([&] {
        unsigned char payload[SPAN_FV_PORT_PRE_INIT_CFG_MSG_BYTES];
        for (;;) {
            const bool last_pass = done.load();
            ovra_msg_info_t info{};
            const std::int32_t n = ovra_recv(service, &info, payload, sizeof payload, 50);
            if (n >= 0) {
                const bool whole = (info.opcode == SPAN_FV_PORT_PRE_INIT_CFG_OPCODE &&
                                    info.length == SPAN_FV_PORT_PRE_INIT_CFG_MSG_BYTES) ||
                                   (info.opcode == SPAN_FV_PORT_CLEANUP_OPCODE && info.length == SPAN_FV_PORT_CLEANUP_MSG_BYTES);
                (whole ? received : malformed) += 1;
            } else if (last_pass && ovra_errno_get(service) == ETIMEDOUT) {
                break;
            }
        }
    });
    std::thread mover([&] {
        while (!done.load()) {
            struct stat st;
            if (stat(shared_log_.c_str(), &st) == 0 && st.st_size > SPAN_ASSERT_LOG_MAX_BYTES / 2) {
                moved.push_back({shared_log_ + "." + std::to_string(moved.size()), 0});
                if (rename(shared_log_.c_str(), moved.back().path.c_str()) != 0) moved.pop_back();
            }
            for (moved_log &m : moved) read_log(m, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    soak_report total;
    for (pid_t pid : children) {
        soak_report one;
        ASSERT_EQ(read(reports[0], &one, sizeof one), static_cast<ssize_t>(sizeof one));
        total.sent += one.sent;
        total.writes += one.writes;
        total.mismatches += one.mismatches;
        total.errors += one.errors;
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    close(reports[0]);
    done.store(true);
    receiver.join();
    mover.join();
    ovra_close(service);

    moved.push_back({shared_log_, 0});
    for (moved_log &m : moved) {
        read_log(m, true);
        if (m.path != shared_log_) unlink(m.path.c_str());
    }
    std::printf("soak: %d processes x %d threads, %d s: sent %ld = received %ld, records %ld = writes %ld, "
                "%ld interleaved, %ld torn\n",
                kSoakProcesses, kSoakThreads, soak_seconds(), total.sent, received, records, total.writes, interleaved,
                faults);
    EXPECT_GT(total.sent, 0);
    EXPECT_EQ(total.sent, received);
    EXPECT_EQ(malformed, 0);
    EXPECT_EQ(total.errors, 0) << "a send failed otherwise than with a full queue";
    EXPECT_EQ(total.mismatches, 0) << "a round's results differed from the same calls made alone";
    EXPECT_EQ(records, total.writes);
    EXPECT_EQ(interleaved, 0);
    EXPECT_EQ(faults, 0);
}

}  // namespace
