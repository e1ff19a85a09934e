/* SPAN (port-mirroring) utilities: the records that SPAN control processes exchange, and the
 * functions that convert, encode, decode, extract and send them.
 *
 * This header is C99 or later and C++11 or later, for GCC and clang (the visibility and packed
 * attributes), clean under -pedantic. Every record is a plain aggregate of fixed-width integers
 * and bytes; its offsets and sizes are part of the interface between processes, and the
 * library's builds for every target check each of them at compile time. The switch is 32-bit
 * big-endian; nothing here assumes the host's byte order, alignment or pointer width.
 *
 * Trust: callers' records and the descriptor tables are trusted; bytes that arrive from peers
 * (network-form records, TLV encodings, peer messages) are not.
 *
 * Results are 32-bit status words: 0 is success, SPAN_ERR_NULL_ARG a missing record pointer,
 * anything else a code passed on unchanged from the TLV engine (TLVU_ERR_*, defined by the
 * engine's header <tlvu/tlvu.h>, installed as <span/platform/tlvu/tlvu.h>) or the messaging
 * service (errno values, <errno.h>). The library allocates nothing (the C library's one
 * time-zone load at a process's first assertion record aside: see Assertion record), keeps no
 * state and takes no lock: every function may run in any number of threads and processes at
 * once on distinct records.
 */
#ifndef SPAN_UTILS_H
#define SPAN_UTILS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SPAN_EXPORT marks what the library exports. SPAN_PACKED, for the byte-packed records below,
 * serves this header alone and is undefined at its end. */
#if defined(__GNUC__)
#define SPAN_EXPORT __attribute__((visibility("default")))
#define SPAN_PACKED __attribute__((packed))
#else
#error "span_utils.h needs a GNU-compatible compiler (visibility and packed attributes)"
#endif

/* ---- Version -----------------------------------------------------------------------------
 * The version of this header. SPAN_UTILS_VERSION packs it as SPAN_UTILS_VERSION_NUMBER does
 * (major in bits 16 and up, minor in bits 8 to 15, patch in bits 0 to 7), so that versions
 * compare as integers, in C and in #if alike. span_utils_version() gives the packed version of
 * the library that the process has loaded, for the check at run time: a library whose major
 * version differs from the header's has another ABI (and another SONAME); one of the same major
 * version whose packed version is at least SPAN_UTILS_VERSION has all that this header declares.
 */
#define SPAN_UTILS_VERSION_MAJOR 1
#define SPAN_UTILS_VERSION_MINOR 0
#define SPAN_UTILS_VERSION_PATCH 0
#define SPAN_UTILS_VERSION_NUMBER(major, minor, patch) ((major) * 65536u + (minor) * 256u + (patch))
#define SPAN_UTILS_VERSION \
    SPAN_UTILS_VERSION_NUMBER(SPAN_UTILS_VERSION_MAJOR, SPAN_UTILS_VERSION_MINOR, SPAN_UTILS_VERSION_PATCH)
SPAN_EXPORT uint32_t span_utils_version(void);

/* ---- Constants --------------------------------------------------------------------------- */

/* Status returned when a record pointer that the function needs is null. */
#define SPAN_ERR_NULL_ARG 0x40340015u
/* Byte size of the bits of a VSAN bit set: 4096 VSAN numbers, 0 to 4095. */
#define SPAN_VSAN_BITSET_BYTES 512u

/* ---- Names for results --------------------------------------------------------------------
 * Names any result that a function of this library returns: its own codes (SPAN_ERR_*), the
 * TLV engine's that it passes on (TLVU_ERR_*, TLVU_ITR_END), and the error numbers of the
 * messaging service that the request senders return (errno values, as glibc names and
 * describes them). A known code gives "<name>: <text>", such as
 * "SPAN_ERR_NULL_ARG: a record pointer that the function needs is null" or
 * "EAGAIN: Resource temporarily unavailable"; 0 gives "success"; any other code
 * "unknown result code". The three kinds of code never overlap: error numbers lie below 4096,
 * the library's codes at 0x4034xxxx, the engine's at 0x544Cxxxx.
 * The strings are constants of the library: never freed, never changed, the same pointer for
 * the same code; any number of threads may call it at once, and it allocates nothing.
 */
SPAN_EXPORT const char *span_strerror(uint32_t code);

/* ---- Records ------------------------------------------------------------------------------
 * Host form: integers in the host's byte order. Network form (span_src_port_cfg_t and
 * span_ssn_if_hw_prg_info_t only): interface indexes as hton_if_index makes them, every other
 * u16 and u32 big-endian, bytes and VSAN bits unchanged.
 */

/* A set of VSAN numbers: `size` is the byte count of `bits`. The conversions to host form, the
 * v1 decoding and the requests store 512; _hton keeps the source's value, and a TLV decoding
 * the value its encoding carries. Which bit stands for which VSAN is the bit-set library's
 * numbering. */
typedef struct vsan_bitset {
    uint32_t size;
    uint8_t bits[SPAN_VSAN_BITSET_BYTES];
} vsan_bitset_t;

/* Source-port configuration. In network form it is also the v1 record that FIB, ACL and
 * FC-forwarding messages carry at their start. `pad` is never read or written. */
typedef struct span_src_port_cfg {
    uint8_t byte0;
    uint8_t byte1;
    uint8_t byte2;
    uint8_t pad;
    uint32_t if_index_a;
    uint32_t if_index_b;
    uint32_t word;
    vsan_bitset_t vsans;
} span_src_port_cfg_t;

/* Hardware-programming information of a SPAN session interface. */
typedef struct span_ssn_if_hw_prg_info {
    uint32_t f1_if_index;
    uint32_t f2_if_index;
    uint8_t f3_u8;
    uint8_t f4_u8;
    uint8_t f5_u8;
    uint8_t f6_u8;
    uint16_t f7_u16;
    uint16_t f8_u16;
    uint16_t f9_u16;
    uint16_t f10_u16;
    uint32_t f11_u32;
    uint32_t f12_if_index;
    vsan_bitset_t f13_vsans;
} span_ssn_if_hw_prg_info_t;

/* Hardware-programming information of a SPAN session: 103 bytes, byte-packed, so its u32
 * fields may stand at any address. `tail` never enters a TLV encoding. */
typedef struct SPAN_PACKED span_ssn_hw_prg_info {
    uint32_t f1_u32;
    uint8_t f2_u8;
    uint8_t f3_u8;
    uint8_t f4_u8;
    uint8_t f5_u8;
    uint32_t f6_u32;
    uint32_t f7_u32;
    uint32_t f8_u32;
    uint8_t f9_u8;
    uint8_t f10_u8;
    uint8_t f11_u8;
    uint8_t tail[80];
} span_ssn_hw_prg_info_t;

/* One per-module hardware counter. */
typedef struct span_per_mod_hw_counters {
    uint32_t f1_counter;
} span_per_mod_hw_counters_t;

/* Hardware counters: a 12-byte head followed directly by f3_count counters, so a payload of n
 * counters occupies 12 + 4 * n bytes (SPAN_HW_COUNTERS_PAYLOAD_BYTES). */
typedef struct span_hw_counters_payload {
    uint32_t f1_u32;
    uint32_t f2_u32;
    uint32_t f3_count;
#if defined(__cplusplus)
    /* C++ has no flexible array member: GCC and clang take C's as an extension, which clang's
     * -pedantic reports even under __extension__. The layout is C's either way. */
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wc99-extensions"
#endif
    __extension__ span_per_mod_hw_counters_t f4_entries[];
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#else
    span_per_mod_hw_counters_t f4_entries[];
#endif
} span_hw_counters_payload_t;

#define SPAN_HW_COUNTERS_PAYLOAD_BYTES(n) \
    (sizeof(span_hw_counters_payload_t) + sizeof(span_per_mod_hw_counters_t) * (n))

/* The caller's FV port request, host form; the senders only read it. */
typedef struct span_fv_port_req {
    uint32_t word0;
    uint32_t word1;
    uint32_t word2;
    uint32_t vsan_id;
} span_fv_port_req_t;

/* ---- Byte-order conversion ----------------------------------------------------------------
 * Each fills `dst` from the distinct record `src` (no overlap), one interface-index call per
 * interface-index field in offset order. The bit set: _hton keeps the source's `size`
 * (big-endian), _ntoh always yields `size` 512 with the 512 bytes of bits copied.
 * Returns 0, or SPAN_ERR_NULL_ARG with nothing written when dst or src is null.
 */
SPAN_EXPORT uint32_t span_ssn_if_hw_prg_info_hton(span_ssn_if_hw_prg_info_t *dst,
                                                  const span_ssn_if_hw_prg_info_t *src);
SPAN_EXPORT uint32_t span_ssn_if_hw_prg_info_ntoh(span_ssn_if_hw_prg_info_t *dst,
                                                  const span_ssn_if_hw_prg_info_t *src);
/* `pad` of dst is left as it was. */
SPAN_EXPORT uint32_t span_src_port_cfg_hton(span_src_port_cfg_t *dst,
                                            const span_src_port_cfg_t *src);
SPAN_EXPORT uint32_t span_src_port_cfg_ntoh(span_src_port_cfg_t *dst,
                                            const span_src_port_cfg_t *src);

/* ---- Session-interface info from peer messages --------------------------------------------
 * Fill a host-form span_ssn_if_hw_prg_info_t from the TLV form or from the v1 record.
 */

/* Resets `info` (all zero, then f13_vsans.size 512, set cleared), sizes the encoding from the
 * reset record and decodes `tlv` into it with decode flag 1. Returns 0, SPAN_ERR_NULL_ARG for a
 * null `info`, or the TLV engine's code (printed by span_ssn_if_hw_prg_info_to_struct).
 * Given no length, it reads no further than this build's own encoding of the record: an older
 * peer's encoding (fields missing) decodes, a newer peer's, longer, is refused as truncated.
 * Use the _len form below for encodings from peers of another version. */
SPAN_EXPORT uint32_t span_set_ssn_if_hw_prg_info_to_struct(const uint8_t *tlv,
                                                           span_ssn_if_hw_prg_info_t *info);
/* The length-aware form, which reads encodings of every version: resets `info` as above and
 * decodes the encoding at `tlv`, whose extent is what its own record header says (8 + fields
 * length) and must lie inside tlv[0, tlv_len). Fields that the encoding lacks keep the reset
 * values; fields that this build does not know, at the end of the record or inside f13_vsans,
 * are skipped. Returns 0; SPAN_ERR_NULL_ARG, with nothing written, for a null `tlv` or `info`;
 * or the TLV engine's code (printed by span_ssn_if_hw_prg_info_to_struct), TLVU_ERR_TRUNCATED
 * when the encoding runs past tlv_len. */
SPAN_EXPORT uint32_t span_set_ssn_if_hw_prg_info_to_struct_len(const uint8_t *tlv, uint32_t tlv_len,
                                                               span_ssn_if_hw_prg_info_t *info);
/* Maps a v1 record (span_src_port_cfg_t in network form) onto `info`, member by member:
 *
 *   member of info          value written
 *   f1_if_index             ntoh_if_index(if_index_b)
 *   f2_if_index             the same value: one conversion fills both
 *   f3_u8                   byte2
 *   f4_u8                   byte0
 *   f5_u8                   byte1
 *   f6_u8, f7_u16, f9_u16   0
 *   f8_u16, f10_u16         not written: they keep what `info` held
 *   f11_u32                 word, read big-endian
 *   f12_if_index            ntoh_if_index(if_index_a)
 *   f13_vsans               size 512, the set cleared, then the 512 bytes of vsans.bits copied
 *                           unchanged (both records number their bits alike)
 *
 * The pairing crosses offsets (byte0 is f4, byte2 is f3) because that is how the v1 peers
 * have always filled the record. f1 and f2 come out equal because the v1 record carries a
 * single interface index, if_index_b, for the interface that the newer record names twice.
 * Neither `pad` nor vsans.size of the v1 record is read.
 * Returns 0, or SPAN_ERR_NULL_ARG when either pointer is null. */
SPAN_EXPORT uint32_t span_set_ssn_if_hw_prg_info_to_struct_from_v1(const span_src_port_cfg_t *v1_rec,
                                                                   span_ssn_if_hw_prg_info_t *info);

/* Where the FIB, ACL and FC-forwarding messages keep the record. Offsets count bytes from the
 * start of the message; the word n is a u32, big-endian; bytes not named here are never read.
 * A message carries the record in one of two forms, and the selector handed over with it says
 * which:
 *   - the v1 form: the v1 record in the message's first sizeof(span_src_port_cfg_t) bytes
 *     (532), mapped onto span_ssn_if_hw_prg_info_t as above;
 *   - the TLV form: a TLV encoding of span_ssn_if_hw_prg_info_t further in, at
 *       FIB:            SPAN_FIB_MSG_TLV_BASE + SPAN_FIB_MSG_N_UNIT * n, n the word at
 *                       SPAN_FIB_MSG_N_OFFSET (so the encoding may begin at any byte);
 *       ACL:            SPAN_ACL_MSG_TLV_BASE + SPAN_ACL_MSG_N_UNIT * n, n the word at
 *                       SPAN_ACL_MSG_N_OFFSET (a count of four-byte entries);
 *       FC forwarding:  SPAN_FCFWD_MSG_TLV_OFFSET, with no word n.
 * The selector is only compared for equality: FIB and ACL messages carry the v1 form for their
 * one selector below and the TLV form for every other; FC-forwarding messages carry the TLV
 * form for SPAN_FCFWD_MSG_TLV_SELECTOR and the v1 form for every other, negative ones too.
 * The encoding's extent is what its own record header says (8 + fields length); the _len
 * adapters read exactly that, so peers of every version are understood. The fixed forms, given
 * no length, read as many bytes as span_ssn_if_hw_prg_info_get_tlv_sz gives for a freshly reset
 * record (all zero but f13_vsans.size, 512): a message must hold that many bytes from where its
 * encoding begins, and a newer peer's longer encoding is refused as truncated.
 */
#define SPAN_FIB_MSG_V1_SELECTOR 545
#define SPAN_FIB_MSG_N_OFFSET 536u
#define SPAN_FIB_MSG_TLV_BASE 544u
#define SPAN_FIB_MSG_N_UNIT 1u /* n counts bytes */
#define SPAN_ACL_MSG_V1_SELECTOR 544
#define SPAN_ACL_MSG_N_OFFSET 532u
#define SPAN_ACL_MSG_TLV_BASE 540u
#define SPAN_ACL_MSG_N_UNIT 4u /* n counts four-byte entries */
#define SPAN_FCFWD_MSG_TLV_SELECTOR 0
#define SPAN_FCFWD_MSG_TLV_OFFSET 536u

/* Peer-message adapters: the record out of a message in either form, as described above.
 * They always return 0; a failed TLV decode shows only in the printed line. The TLV form is
 * decoded by span_set_ssn_if_hw_prg_info_to_struct, which refuses a newer peer's encoding; the
 * _len forms below read peers of every version.
 *
 * They are given no message length, and trust the caller to hand a complete message, but for
 * one wall: no message is longer than SPAN_PEER_MSG_MAX_BYTES, the longest payload that the
 * messaging service carries. An n that places the TLV encoding, as long as the reset record's
 * encoding, beyond that many bytes from the message's start is refused before anything is read
 * there: nothing is decoded, `info` keeps its reset state (all zero, f13_vsans.size 512), and
 * one line "<adapter>: ERR 0x40340016\n" (SPAN_ERR_MSG_TOO_SHORT, <adapter> the function's own
 * name) goes through tlvu_error_print, as a failed decode's does. The offset is computed in 64
 * bits, so no n wraps it. For bytes from a peer, use the _len forms below: they know the
 * message's real length. */
#define SPAN_PEER_MSG_MAX_BYTES 65536u
SPAN_EXPORT uint32_t span_fib_ssn_if_hw_prg_info_to_struct(int32_t selector, const uint8_t *msg,
                                                           span_ssn_if_hw_prg_info_t *info);
SPAN_EXPORT uint32_t span_acl_ssn_if_hw_prg_info_to_struct(int32_t selector, const uint8_t *msg,
                                                           span_ssn_if_hw_prg_info_t *info);
SPAN_EXPORT uint32_t span_fcfwd_ssn_if_hw_prg_info_to_struct(int32_t selector, const uint8_t *msg,
                                                             span_ssn_if_hw_prg_info_t *info);

/* Length-aware forms of the three adapters, for callers that know how long the message is:
 * nothing outside msg[0, msg_len) is read, and unlike the forms above they report the outcome.
 * They read a peer of any version: the TLV encoding is as long as its own record header says
 * (8 + fields length), however long this build's encoding of the record is, and is decoded
 * by span_set_ssn_if_hw_prg_info_to_struct_len. Returns 0 when `info` was filled;
 * SPAN_ERR_NULL_ARG for a null `msg` or `info`; SPAN_ERR_MSG_TOO_SHORT, with `info` untouched,
 * when the message cannot hold the v1 record, or the word n, or the TLV encoding that n places
 * (its record header and the fields length it gives; whatever n is, the offset cannot wrap);
 * otherwise the TLV engine's code from a failed decoding. */
#define SPAN_ERR_MSG_TOO_SHORT 0x40340016u
SPAN_EXPORT uint32_t span_fib_ssn_if_hw_prg_info_to_struct_len(int32_t selector, const uint8_t *msg,
                                                               uint32_t msg_len,
                                                               span_ssn_if_hw_prg_info_t *info);
SPAN_EXPORT uint32_t span_acl_ssn_if_hw_prg_info_to_struct_len(int32_t selector, const uint8_t *msg,
                                                               uint32_t msg_len,
                                                               span_ssn_if_hw_prg_info_t *info);
SPAN_EXPORT uint32_t span_fcfwd_ssn_if_hw_prg_info_to_struct_len(int32_t selector, const uint8_t *msg,
                                                                 uint32_t msg_len,
                                                                 span_ssn_if_hw_prg_info_t *info);

/* ---- Assertion record ---------------------------------------------------------------------
 * Appends one assertion record (time, source, `function`, `line`, pid, symbolised backtrace of
 * at most SPAN_ASSERT_BT_FRAMES frames, captured before anything else) to the shared log
 * unless it already holds more than SPAN_ASSERT_LOG_MAX_BYTES (a log of exactly that size
 * still takes one), then, after closing the log, sends "Exception at: <function>/<line>" to
 * the system log at LOG_DEBUG.
 *
 * The log is "/log/assert-backtrace", or, on a development host, the path in the environment
 * variable SPAN_ASSERT_LOG (read with secure_getenv at each record, so that set-user-ID and
 * set-group-ID programs ignore it; unset or empty: "/log/assert-backtrace"). Every rule below
 * holds wherever the log is.
 *
 * The log is opened afresh for each record, write-only, appending, and created when missing
 * (mode 0640 before the umask; the directory is never created). A record is four pieces, in
 * this order: a 67-byte separator, the header line "ASSERT: <YYYY-MM-DD HH:MM:SS>: file
 * ../feature/span/utils/span_utils, function <function>, line <line>, pid: <pid> \n", the
 * 13-byte "\nBacktrace:\n", each of the three text pieces followed by its terminating zero
 * byte, then the frame lines, byte for byte as backtrace_symbols_fd writes them. All four go
 * out in one writev in append mode, so that on a regular file each record lands whole and
 * never among the pieces of another thread's or process's record. The size test comes before
 * that write, so writers that find the log just under the cap at the same moment may each add
 * one whole record past it. A short write (a full disk) leaves the record cut where the disk
 * filled; span-inspect reports it.
 *
 * The log's descriptor is never 0, 1 or 2: with a standard stream closed, the open's
 * descriptor is moved above them (close-on-exec kept) before anything is written, so that
 * nothing else that the process writes reaches the log.
 *
 * Safety: beyond a plain append, the open refuses (O_NOFOLLOW, O_NONBLOCK) and the record then
 * refuses what would send the trace elsewhere or into someone else's hands. Each of these is
 * handled as a log that could not be opened: no record, no system-log line, nothing toward
 * the caller:
 *  - a symbolic link at the path (its target would receive the record, or be created);
 *  - a log that is not a regular file (a FIFO, a device: no size for the cap, and a FIFO
 *    without a reader would block the caller);
 *  - a log with more than one link (a second name could be a link that someone made to a
 *    file of this user, which the record would corrupt);
 *  - a log owned by anyone but this process's effective user or root (its owner could read,
 *    truncate or replace the records, whose return addresses give away this process's layout).
 *
 * Memory: the record is built in fixed buffers on the caller's stack. The one allocation is
 * the C library's: the first record of a process has localtime_r load the time zone, which
 * keeps its data in memory of its own for the life of the process (as any first localtime_r
 * of the process would); no later record allocates.
 *
 * Never fails toward the caller, never aborts; `function` is zero-terminated.
 */
#define SPAN_ASSERT_BT_FRAMES 50
#define SPAN_ASSERT_LOG_MAX_BYTES 1048576
SPAN_EXPORT void span_assert_record_write(const char *function, int32_t line);

/* ---- FV port requests ---------------------------------------------------------------------
 * `handle` is a messaging handle, opened with ovra_open (or ovra_open_with) of the messaging
 * layer's header <ovra/ovra.h> (installed as <span/platform/ovra/ovra.h>) on the realm that the
 * FV port service serves, and closed with ovra_close when the caller is done with it.
 * Build the request payload from `req` (read only) and send it to the FV port service at
 * SPAN_FV_PORT_DEST_WORD0/1 with one ovra_send(handle, destination, opcode, payload, length,
 * arg, 0, 0); `handle` and `arg` pass unchanged. Returns 0 when ovra_send gives anything but -1
 * (other negative values included); SPAN_ERR_NULL_ARG for a null `req`, after an assertion
 * record and with nothing sent or printed; or, when ovra_send gives -1, the handle's error
 * number as this thread sees it (a second ovra_errno_get) after printing "<name>: ovra send error <strerror text>\n"
 * on standard output, <name> being the sender's own name.
 */
#define SPAN_FV_PORT_PRE_INIT_CFG_OPCODE 340u
#define SPAN_FV_PORT_CLEANUP_OPCODE 333u
#define SPAN_FV_PORT_DEST_WORD0 0xFE000001u
#define SPAN_FV_PORT_DEST_WORD1 0x00000044u
#define SPAN_FV_PORT_PRE_INIT_CFG_MSG_BYTES 540u
#define SPAN_FV_PORT_CLEANUP_MSG_BYTES 16u
/* The two payloads, byte-packed exactly as the FV port service reads them. Every multi-byte
 * field, the bit set's `size` included, is big-endian on every host (on the big-endian switch
 * that is simply the host's order); the bit set's bits follow the bit-set library's numbering.
 * The pre-init payload's u32 fields at 10 and 14 and its bit set at 18 are not 4-aligned:
 * read and write its fields through byte copies (memcpy), never through pointers to them. */
typedef struct SPAN_PACKED span_fv_port_pre_init_cfg_msg {
    uint32_t word0;      /* the request's word0 */
    uint32_t word1;      /* the request's word1 */
    uint8_t u8_at8;      /* 1 */
    uint8_t u8_at9;      /* 0 */
    uint32_t u32_at10;   /* 0 */
    uint32_t vsan_id;    /* the request's vsan_id */
    vsan_bitset_t vsans; /* size 512; only the bit of vsan_id set (none for vsan_id >= 4096) */
    uint8_t u8_at534;    /* 0 */
    uint8_t u8_at535;    /* 1 */
    uint32_t word2;      /* the request's word2 */
} span_fv_port_pre_init_cfg_msg_t;

typedef struct SPAN_PACKED span_fv_port_cleanup_msg {
    uint32_t u32_at0;  /* 0 */
    uint32_t word0;    /* the request's word0 */
    uint32_t vsan_id;  /* the request's vsan_id */
    uint32_t u32_at12; /* 0x80000000 */
} span_fv_port_cleanup_msg_t;

SPAN_EXPORT uint32_t span_send_fv_port_pre_init_config_req(uint32_t handle,
                                                           const span_fv_port_req_t *req,
                                                           uint32_t arg);
SPAN_EXPORT uint32_t span_send_fv_port_cleanup_req(uint32_t handle, const span_fv_port_req_t *req,
                                                   uint32_t arg);

/* ---- Programming-info defaults -------------------------------------------------------------
 * Zero all 103 bytes, then f3_u8 = 16, f4_u8 = 16, f7_u32 = 2112. Returns 0, or
 * SPAN_ERR_NULL_ARG (after an assertion record) for a null record. The _tlvu_init form is the
 * descriptor table's initialiser.
 */
SPAN_EXPORT uint32_t span_ssn_hw_prg_info_default_init(span_ssn_hw_prg_info_t *record);
SPAN_EXPORT uint32_t span_ssn_hw_prg_info_tlvu_init(void *record);

/* ---- Descriptor tables -------------------------------------------------------------------
 * Describe the five TLV-encoded records to the TLV engine (tlvu/tlvu.h gives the layout).
 * Their field entries are the wire format that processes of different versions share: the
 * engine's header ("Evolution: peers of another version") says which changes keep them
 * understanding each other, and abi/wire.txt, which the wire_compatible test holds every build
 * to, records them as built.
 */
struct tlvu_table;
struct tlvu_field_itr;
struct tlvu_field;

SPAN_EXPORT extern const struct tlvu_table span_vsan_bitset_tlvu_tbl;
SPAN_EXPORT extern const struct tlvu_table span_ssn_if_hw_prg_info_tlvu_tbl;
SPAN_EXPORT extern const struct tlvu_table span_ssn_hw_prg_info_tlvu_tbl;
SPAN_EXPORT extern const struct tlvu_table span_per_mod_hw_counters_tbl;
SPAN_EXPORT extern const struct tlvu_table span_hw_counters_payload_tbl;

/* Initialisers that leave the record as it is; both return 0. */
SPAN_EXPORT uint32_t span_vsan_bitset_tlvu_init(void *record);
SPAN_EXPORT uint32_t span_ssn_if_hw_prg_info_tlvu_init(void *record);
/* Count callback of the counters array: returns the payload's f3_count. */
SPAN_EXPORT uint32_t span_hw_counters_payload_get_sz(const void *payload);

/* ---- TLV field numbers ---------------------------------------------------------------------
 * The number that each record's descriptor table gives each of its members: the field numbers
 * of the record's TLV encoding, which <prefix>_get_field takes and the field walk yields. These
 * constants are the numbers' one statement: the library's description of each record names
 * them, and its tables are built from that description. A nested record is one field whose
 * value holds the nested record's own fields (numbered by its own table); the counters are one
 * field, a counted array. A member with no number (`tail` of span_ssn_hw_prg_info_t) never
 * enters an encoding.
 */
enum span_vsan_bitset_tlv_field {
    SPAN_VSAN_BITSET_TLV_SIZE = 1,
    SPAN_VSAN_BITSET_TLV_BITS = 2 /* a fixed array of 512 bytes */
};
enum span_ssn_if_hw_prg_info_tlv_field {
    SPAN_SSN_IF_HW_PRG_INFO_TLV_F1_IF_INDEX = 1,
    SPAN_SSN_IF_HW_PRG_INFO_TLV_F2_IF_INDEX = 2,
    SPAN_SSN_IF_HW_PRG_INFO_TLV_F3_U8 = 3,
    SPAN_SSN_IF_HW_PRG_INFO_TLV_F4_U8 = 4,
    SPAN_SSN_IF_HW_PRG_INFO_TLV_F5_U8 = 5,
    SPAN_SSN_IF_HW_PRG_INFO_TLV_F6_U8 = 6,
    SPAN_SSN_IF_HW_PRG_INFO_TLV_F7_U16 = 7,
    SPAN_SSN_IF_HW_PRG_INFO_TLV_F8_U16 = 8,
    SPAN_SSN_IF_HW_PRG_INFO_TLV_F9_U16 = 9,
    SPAN_SSN_IF_HW_PRG_INFO_TLV_F10_U16 = 10,
    SPAN_SSN_IF_HW_PRG_INFO_TLV_F11_U32 = 11,
    SPAN_SSN_IF_HW_PRG_INFO_TLV_F12_IF_INDEX = 12,
    SPAN_SSN_IF_HW_PRG_INFO_TLV_F13_VSANS = 13 /* a nested vsan_bitset_t */
};
enum span_ssn_hw_prg_info_tlv_field {
    SPAN_SSN_HW_PRG_INFO_TLV_F1_U32 = 1,
    SPAN_SSN_HW_PRG_INFO_TLV_F2_U8 = 2,
    SPAN_SSN_HW_PRG_INFO_TLV_F3_U8 = 3,
    SPAN_SSN_HW_PRG_INFO_TLV_F4_U8 = 4,
    SPAN_SSN_HW_PRG_INFO_TLV_F5_U8 = 5,
    SPAN_SSN_HW_PRG_INFO_TLV_F6_U32 = 6,
    SPAN_SSN_HW_PRG_INFO_TLV_F7_U32 = 7,
    SPAN_SSN_HW_PRG_INFO_TLV_F8_U32 = 8,
    SPAN_SSN_HW_PRG_INFO_TLV_F9_U8 = 9,
    SPAN_SSN_HW_PRG_INFO_TLV_F10_U8 = 10,
    SPAN_SSN_HW_PRG_INFO_TLV_F11_U8 = 11
};
enum span_per_mod_hw_counters_tlv_field {
    SPAN_PER_MOD_HW_COUNTERS_TLV_F1_COUNTER = 1
};
enum span_hw_counters_payload_tlv_field {
    SPAN_HW_COUNTERS_PAYLOAD_TLV_F1_U32 = 1,
    SPAN_HW_COUNTERS_PAYLOAD_TLV_F2_U32 = 2,
    SPAN_HW_COUNTERS_PAYLOAD_TLV_F3_COUNT = 3,
    SPAN_HW_COUNTERS_PAYLOAD_TLV_F4_ENTRIES = 4 /* counted: f3_count span_per_mod_hw_counters_t */
};

/* ---- TLV operations, seven per record ------------------------------------------------------
 * Each of the five records has seven, named by its prefix and written out below, record by
 * record:
 *
 *   <prefix>_to_struct(record_ref, tlv, tlv_len, flags)
 *       Decodes tlv_len bytes at `tlv` into the record whose address *record_ref holds (the
 *       engine never changes *record_ref). `flags`: the engine's decode flags; TLVU_DECODE_INIT
 *       (1) runs the table's initialisers first. For the counters payload, the record must
 *       hold as many bytes as _get_struct_sz reports for the encoding
 *       (span_hw_counters_payload_to_struct_cap, below, checks it). 0 or the engine's code,
 *       printed.
 *   <prefix>_to_tlv(record, buf, buf_cap, record_len, written, flags)
 *       Encodes `record`, of which record_len bytes are readable (at least the record's size;
 *       for the counters payload its head and f3_count counters), into buf[0, buf_cap);
 *       *written (if not null) receives the length, 0 on failure. `flags` must be 0. 0 or the
 *       engine's code, printed.
 *   <prefix>_get_tlv_sz(record)
 *       Size in bytes of the record's encoding, as the engine reports it (0: not encodable).
 *   <prefix>_get_struct_sz(tlv)
 *       Bytes a record needs to hold the encoding at `tlv`. The encoding's own header bounds
 *       the read, so `tlv` must hold the whole encoding its header claims: for bytes from a
 *       peer, use <prefix>_get_struct_sz_len (below). The size, or -1, printed.
 *   <prefix>_get_field(tlv, tlv_len, field_num, out, out_len)
 *       Copies field `field_num` of an encoding, host form, into `out`; *out_len: capacity in,
 *       bytes written (or, when `out` is too small, bytes needed) out.
 *   <prefix>_field_itr_init(itr, tlv, tlv_len, field_min, field_max)
 *   <prefix>_field_get_next(itr, field)
 *       Walk the fields of an encoding whose numbers lie in [field_min, field_max] (field_max
 *       0: no bound); _field_get_next returns TLVU_ITR_END after the last.
 *
 * The engine's header (tlvu/tlvu.h) documents the wire format, each argument and every code.
 * Nothing but _to_struct, _to_tlv and _get_struct_sz prints.
 */
/* vsan_bitset_t, by span_vsan_bitset_tlvu_tbl: `size` (field 1) and the 512 bytes of bits
 * (field 2). */
SPAN_EXPORT uint32_t span_vsan_bitset_to_struct(void **record_ref, const uint8_t *tlv,
                                                uint32_t tlv_len, uint32_t flags);
SPAN_EXPORT uint32_t span_vsan_bitset_to_tlv(const vsan_bitset_t *record, uint8_t *buf,
                                             uint32_t buf_cap, uint32_t record_len,
                                             uint32_t *written, uint32_t flags);
SPAN_EXPORT uint32_t span_vsan_bitset_get_tlv_sz(const vsan_bitset_t *record);
SPAN_EXPORT int32_t span_vsan_bitset_get_struct_sz(const uint8_t *tlv);
SPAN_EXPORT uint32_t span_vsan_bitset_get_field(const uint8_t *tlv, uint32_t tlv_len,
                                                uint32_t field_num, void *out, uint32_t *out_len);
SPAN_EXPORT uint32_t span_vsan_bitset_field_itr_init(struct tlvu_field_itr *itr, const uint8_t *tlv,
                                                     uint32_t tlv_len, uint32_t field_min,
                                                     uint32_t field_max);
SPAN_EXPORT uint32_t span_vsan_bitset_field_get_next(struct tlvu_field_itr *itr,
                                                     struct tlvu_field *field);

/* span_ssn_if_hw_prg_info_t, by span_ssn_if_hw_prg_info_tlvu_tbl: fields 1 to 12, and
 * f13_vsans as field 13, a nested vsan_bitset_t. The table's initialiser does nothing: the
 * session-interface adapters above reset the record before they decode. */
SPAN_EXPORT uint32_t span_ssn_if_hw_prg_info_to_struct(void **record_ref, const uint8_t *tlv,
                                                       uint32_t tlv_len, uint32_t flags);
SPAN_EXPORT uint32_t span_ssn_if_hw_prg_info_to_tlv(const span_ssn_if_hw_prg_info_t *record,
                                                    uint8_t *buf, uint32_t buf_cap,
                                                    uint32_t record_len, uint32_t *written,
                                                    uint32_t flags);
SPAN_EXPORT uint32_t span_ssn_if_hw_prg_info_get_tlv_sz(const span_ssn_if_hw_prg_info_t *record);
SPAN_EXPORT int32_t span_ssn_if_hw_prg_info_get_struct_sz(const uint8_t *tlv);
SPAN_EXPORT uint32_t span_ssn_if_hw_prg_info_get_field(const uint8_t *tlv, uint32_t tlv_len,
                                                       uint32_t field_num, void *out,
                                                       uint32_t *out_len);
SPAN_EXPORT uint32_t span_ssn_if_hw_prg_info_field_itr_init(struct tlvu_field_itr *itr,
                                                            const uint8_t *tlv, uint32_t tlv_len,
                                                            uint32_t field_min, uint32_t field_max);
SPAN_EXPORT uint32_t span_ssn_if_hw_prg_info_field_get_next(struct tlvu_field_itr *itr,
                                                            struct tlvu_field *field);

/* span_ssn_hw_prg_info_t, by span_ssn_hw_prg_info_tlvu_tbl: fields 1 to 11; `tail` never enters
 * an encoding. With TLVU_DECODE_INIT, _to_struct gives the record the defaults
 * (span_ssn_hw_prg_info_tlvu_init) before the fields that the encoding carries. */
SPAN_EXPORT uint32_t span_ssn_hw_prg_info_to_struct(void **record_ref, const uint8_t *tlv,
                                                    uint32_t tlv_len, uint32_t flags);
SPAN_EXPORT uint32_t span_ssn_hw_prg_info_to_tlv(const span_ssn_hw_prg_info_t *record, uint8_t *buf,
                                                 uint32_t buf_cap, uint32_t record_len,
                                                 uint32_t *written, uint32_t flags);
SPAN_EXPORT uint32_t span_ssn_hw_prg_info_get_tlv_sz(const span_ssn_hw_prg_info_t *record);
SPAN_EXPORT int32_t span_ssn_hw_prg_info_get_struct_sz(const uint8_t *tlv);
SPAN_EXPORT uint32_t span_ssn_hw_prg_info_get_field(const uint8_t *tlv, uint32_t tlv_len,
                                                    uint32_t field_num, void *out,
                                                    uint32_t *out_len);
SPAN_EXPORT uint32_t span_ssn_hw_prg_info_field_itr_init(struct tlvu_field_itr *itr,
                                                         const uint8_t *tlv, uint32_t tlv_len,
                                                         uint32_t field_min, uint32_t field_max);
SPAN_EXPORT uint32_t span_ssn_hw_prg_info_field_get_next(struct tlvu_field_itr *itr,
                                                         struct tlvu_field *field);

/* span_per_mod_hw_counters_t, by span_per_mod_hw_counters_tbl: f1_counter (field 1). It is
 * also the element of the counters payload's array. */
SPAN_EXPORT uint32_t span_per_mod_hw_counters_to_struct(void **record_ref, const uint8_t *tlv,
                                                        uint32_t tlv_len, uint32_t flags);
SPAN_EXPORT uint32_t span_per_mod_hw_counters_to_tlv(const span_per_mod_hw_counters_t *record,
                                                     uint8_t *buf, uint32_t buf_cap,
                                                     uint32_t record_len, uint32_t *written,
                                                     uint32_t flags);
SPAN_EXPORT uint32_t span_per_mod_hw_counters_get_tlv_sz(const span_per_mod_hw_counters_t *record);
SPAN_EXPORT int32_t span_per_mod_hw_counters_get_struct_sz(const uint8_t *tlv);
SPAN_EXPORT uint32_t span_per_mod_hw_counters_get_field(const uint8_t *tlv, uint32_t tlv_len,
                                                        uint32_t field_num, void *out,
                                                        uint32_t *out_len);
SPAN_EXPORT uint32_t span_per_mod_hw_counters_field_itr_init(struct tlvu_field_itr *itr,
                                                             const uint8_t *tlv, uint32_t tlv_len,
                                                             uint32_t field_min,
                                                             uint32_t field_max);
SPAN_EXPORT uint32_t span_per_mod_hw_counters_field_get_next(struct tlvu_field_itr *itr,
                                                             struct tlvu_field *field);

/* span_hw_counters_payload_t, by span_hw_counters_payload_tbl: the head's fields 1 to 3, and the
 * f3_count counters as field 4, a counted array that span_hw_counters_payload_get_sz counts. */
SPAN_EXPORT uint32_t span_hw_counters_payload_to_struct(void **record_ref, const uint8_t *tlv,
                                                        uint32_t tlv_len, uint32_t flags);
SPAN_EXPORT uint32_t span_hw_counters_payload_to_tlv(const span_hw_counters_payload_t *record,
                                                     uint8_t *buf, uint32_t buf_cap,
                                                     uint32_t record_len, uint32_t *written,
                                                     uint32_t flags);
SPAN_EXPORT uint32_t span_hw_counters_payload_get_tlv_sz(const span_hw_counters_payload_t *record);
SPAN_EXPORT int32_t span_hw_counters_payload_get_struct_sz(const uint8_t *tlv);
SPAN_EXPORT uint32_t span_hw_counters_payload_get_field(const uint8_t *tlv, uint32_t tlv_len,
                                                        uint32_t field_num, void *out,
                                                        uint32_t *out_len);
SPAN_EXPORT uint32_t span_hw_counters_payload_field_itr_init(struct tlvu_field_itr *itr,
                                                             const uint8_t *tlv, uint32_t tlv_len,
                                                             uint32_t field_min,
                                                             uint32_t field_max);
SPAN_EXPORT uint32_t span_hw_counters_payload_field_get_next(struct tlvu_field_itr *itr,
                                                             struct tlvu_field *field);

/* Bounded forms, for bytes from a peer, of the two operations above that trust what they cannot
 * check: _get_struct_sz the encoding's own header, the counters payload's _to_struct the room
 * of the record. Both ask the engine for the record's size with the real length first, so the
 * engine reads nothing outside tlv[0, tlv_len); a tlv_len of 0 holds no encoding and is refused
 * with SPAN_ERR_MSG_TOO_SHORT before the engine is called (to the engine a length of 0 means
 * "bounded by the encoding's own header"). */

/* <prefix>_get_struct_sz_len(tlv, tlv_len): the bytes a record needs to hold the encoding,
 * which must lie inside tlv[0, tlv_len) whatever its header claims. The size, or -1 after one
 * line "<prefix>_get_struct_sz_len: ERR 0x<code>\n" through tlvu_error_print, <code> being the
 * engine's or SPAN_ERR_MSG_TOO_SHORT. */
SPAN_EXPORT int32_t span_vsan_bitset_get_struct_sz_len(const uint8_t *tlv, uint32_t tlv_len);
SPAN_EXPORT int32_t span_ssn_if_hw_prg_info_get_struct_sz_len(const uint8_t *tlv,
                                                              uint32_t tlv_len);
SPAN_EXPORT int32_t span_ssn_hw_prg_info_get_struct_sz_len(const uint8_t *tlv, uint32_t tlv_len);
SPAN_EXPORT int32_t span_per_mod_hw_counters_get_struct_sz_len(const uint8_t *tlv,
                                                               uint32_t tlv_len);
SPAN_EXPORT int32_t span_hw_counters_payload_get_struct_sz_len(const uint8_t *tlv,
                                                               uint32_t tlv_len);

/* span_hw_counters_payload_to_struct with the room of the record: decodes tlv[0, tlv_len) into
 * the payload whose address *record_ref holds, of which record_cap bytes are writable, with the
 * engine's decode `flags`. An encoding of n counters needs SPAN_HW_COUNTERS_PAYLOAD_BYTES(n)
 * bytes; one that needs more than record_cap is refused before anything is written. A decode
 * that fails has written only within the size it was checked for.
 * Returns 0; SPAN_ERR_RECORD_TOO_SMALL; SPAN_ERR_MSG_TOO_SHORT for a tlv_len of 0; or the
 * engine's code from the size query or the decode. A failure prints one line
 * "span_hw_counters_payload_to_struct_cap: ERR 0x<code>\n" through tlvu_error_print. */
#define SPAN_ERR_RECORD_TOO_SMALL 0x40340017u
SPAN_EXPORT uint32_t span_hw_counters_payload_to_struct_cap(void **record_ref, const uint8_t *tlv,
                                                            uint32_t tlv_len, uint32_t record_cap,
                                                            uint32_t flags);

/* Adapters of the session hardware-programming record. _to_struct sizes the encoding from
 * `info` as it stands and decodes with flag 1 (the table's initialiser gives the defaults
 * first); it does not reset `info` itself. Given no length, it reads no further than this
 * build's own encoding: an older peer's encoding decodes, a newer peer's is refused as
 * truncated; use _to_struct_len for peers of another version. _to_tlv is
 * span_ssn_hw_prg_info_to_tlv. */
SPAN_EXPORT uint32_t span_set_ssn_hw_prg_info_to_struct(const uint8_t *tlv,
                                                        span_ssn_hw_prg_info_t *info);
/* The length-aware form, which reads encodings of every version: decodes the encoding at `tlv`,
 * whose extent is what its own record header says and must lie inside tlv[0, tlv_len), with
 * flag 1, so that the fields it lacks hold the defaults and fields this build does not know
 * are skipped. Returns 0; SPAN_ERR_NULL_ARG, with nothing written, for a null `tlv` or `info`;
 * or the TLV engine's code (printed by span_ssn_hw_prg_info_to_struct), TLVU_ERR_TRUNCATED
 * when the encoding runs past tlv_len. */
SPAN_EXPORT uint32_t span_set_ssn_hw_prg_info_to_struct_len(const uint8_t *tlv, uint32_t tlv_len,
                                                            span_ssn_hw_prg_info_t *info);
SPAN_EXPORT uint32_t span_set_ssn_hw_prg_info_to_tlv(const span_ssn_hw_prg_info_t *record,
                                                     uint8_t *buf, uint32_t buf_cap,
                                                     uint32_t record_len, uint32_t *written,
                                                     uint32_t flags);
/* Second names of span_ssn_if_hw_prg_info_get_tlv_sz and span_ssn_if_hw_prg_info_to_tlv. */
SPAN_EXPORT uint32_t span_get_ssn_if_hw_prg_info_get_tlv_sz(const span_ssn_if_hw_prg_info_t *record);
SPAN_EXPORT uint32_t span_set_ssn_if_hw_prg_info_to_tlv(const span_ssn_if_hw_prg_info_t *record,
                                                        uint8_t *buf, uint32_t buf_cap,
                                                        uint32_t record_len, uint32_t *written,
                                                        uint32_t flags);

#undef SPAN_PACKED

#ifdef __cplusplus
}
#endif

#endif /* SPAN_UTILS_H */
