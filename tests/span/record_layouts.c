/* The layouts of the records that cross processes, as a C99 client's compiler lays them out:
 * every size and offset, written out. Compiled into a test of every build, the big-endian one
 * included, so a layout that changes on any target fails to build. */
#include <stddef.h>

#include "span_utils.h"

/* C99 has no _Static_assert; GNU compilers accept it there as an extension. */
#define LAYOUT_ASSERT(cond, msg) __extension__ _Static_assert(cond, msg)
/* The second argument of offsetof may be a path, so a nested field such as vsans.bits can be
   checked in the same way. The stringised type and path form the message that the compiler prints
   on a mismatch. */
#define ASSERT_FIELD(type, field, off) LAYOUT_ASSERT(offsetof(type, field) == (off), #type "." #field " offset")

/* A 4-byte size word and 512 bytes of bitmap, one bit for each of 4096 VSANs: 4 + 512 = 516. Three
   of the records below embed this type, so a change here moves their sizes as well. */
LAYOUT_ASSERT(sizeof(vsan_bitset_t) == 516, "vsan_bitset_t size");
ASSERT_FIELD(vsan_bitset_t, size, 0);
ASSERT_FIELD(vsan_bitset_t, bits, 4);

/* The bitset ends the record: 16 + 516 = 532, with no padding behind it. */
LAYOUT_ASSERT(sizeof(span_src_port_cfg_t) == 532, "span_src_port_cfg_t size");
ASSERT_FIELD(span_src_port_cfg_t, byte0, 0);
ASSERT_FIELD(span_src_port_cfg_t, byte1, 1);
ASSERT_FIELD(span_src_port_cfg_t, byte2, 2);
ASSERT_FIELD(span_src_port_cfg_t, pad, 3);
ASSERT_FIELD(span_src_port_cfg_t, if_index_a, 4);
ASSERT_FIELD(span_src_port_cfg_t, if_index_b, 8);
ASSERT_FIELD(span_src_port_cfg_t, word, 12);
ASSERT_FIELD(span_src_port_cfg_t, vsans, 16);
ASSERT_FIELD(span_src_port_cfg_t, vsans.bits, 20);

/* 28 bytes of fixed fields, then the bitset: 28 + 516 = 544. */
LAYOUT_ASSERT(sizeof(span_ssn_if_hw_prg_info_t) == 544, "span_ssn_if_hw_prg_info_t size");
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f1_if_index, 0);
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f2_if_index, 4);
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f3_u8, 8);
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f4_u8, 9);
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f5_u8, 10);
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f6_u8, 11);
/* The four single bytes end at 12, so the 16-bit fields and the words behind them fall on their
   natural boundaries without padding. */
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f7_u16, 12);
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f8_u16, 14);
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f9_u16, 16);
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f10_u16, 18);
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f11_u32, 20);
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f12_if_index, 24);
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f13_vsans, 28);
ASSERT_FIELD(span_ssn_if_hw_prg_info_t, f13_vsans.bits, 32);

/* An odd size for a record with 32-bit fields: natural alignment would round 103 up to 104, so
   this holds only while the type is packed. */
LAYOUT_ASSERT(sizeof(span_ssn_hw_prg_info_t) == 103, "span_ssn_hw_prg_info_t size");
ASSERT_FIELD(span_ssn_hw_prg_info_t, f1_u32, 0);
ASSERT_FIELD(span_ssn_hw_prg_info_t, f2_u8, 4);
ASSERT_FIELD(span_ssn_hw_prg_info_t, f3_u8, 5);
ASSERT_FIELD(span_ssn_hw_prg_info_t, f4_u8, 6);
ASSERT_FIELD(span_ssn_hw_prg_info_t, f5_u8, 7);
ASSERT_FIELD(span_ssn_hw_prg_info_t, f6_u32, 8);
ASSERT_FIELD(span_ssn_hw_prg_info_t, f7_u32, 12);
ASSERT_FIELD(span_ssn_hw_prg_info_t, f8_u32, 16);
ASSERT_FIELD(span_ssn_hw_prg_info_t, f9_u8, 20);
ASSERT_FIELD(span_ssn_hw_prg_info_t, f10_u8, 21);
ASSERT_FIELD(span_ssn_hw_prg_info_t, f11_u8, 22);
/* 80 bytes run from here to the end of the record. No field number covers them, so they do not
   travel in the encoding. */
ASSERT_FIELD(span_ssn_hw_prg_info_t, tail, 23);

LAYOUT_ASSERT(sizeof(span_per_mod_hw_counters_t) == 4, "span_per_mod_hw_counters_t size");
ASSERT_FIELD(span_per_mod_hw_counters_t, f1_counter, 0);

/* The size equals the offset of f4_entries, so sizeof counts none of the entries. The room for
   them must be added: two counters take 12 + 2 * 4 = 20 bytes. */
LAYOUT_ASSERT(sizeof(span_hw_counters_payload_t) == 12, "span_hw_counters_payload_t head");
ASSERT_FIELD(span_hw_counters_payload_t, f1_u32, 0);
ASSERT_FIELD(span_hw_counters_payload_t, f2_u32, 4);
ASSERT_FIELD(span_hw_counters_payload_t, f3_count, 8);
ASSERT_FIELD(span_hw_counters_payload_t, f4_entries, 12);

LAYOUT_ASSERT(sizeof(span_fv_port_req_t) == 16, "span_fv_port_req_t size");
ASSERT_FIELD(span_fv_port_req_t, word0, 0);
ASSERT_FIELD(span_fv_port_req_t, word1, 4);
ASSERT_FIELD(span_fv_port_req_t, word2, 8);
ASSERT_FIELD(span_fv_port_req_t, vsan_id, 12);

LAYOUT_ASSERT(sizeof(span_fv_port_pre_init_cfg_msg_t) == 540, "span_fv_port_pre_init_cfg_msg_t size");
ASSERT_FIELD(span_fv_port_pre_init_cfg_msg_t, word0, 0);
ASSERT_FIELD(span_fv_port_pre_init_cfg_msg_t, word1, 4);
ASSERT_FIELD(span_fv_port_pre_init_cfg_msg_t, u8_at8, 8);
ASSERT_FIELD(span_fv_port_pre_init_cfg_msg_t, u8_at9, 9);
/* Two single bytes at 8 and 9 push this word to 10, off its 4-byte boundary. Without packing it
   would move to 12 and take every later field with it. */
ASSERT_FIELD(span_fv_port_pre_init_cfg_msg_t, u32_at10, 10);
ASSERT_FIELD(span_fv_port_pre_init_cfg_msg_t, vsan_id, 14);
ASSERT_FIELD(span_fv_port_pre_init_cfg_msg_t, vsans, 18);
ASSERT_FIELD(span_fv_port_pre_init_cfg_msg_t, vsans.size, 18);
ASSERT_FIELD(span_fv_port_pre_init_cfg_msg_t, vsans.bits, 22);
/* The bitset starts at 18 and takes 516 bytes, so the next byte is 534. */
ASSERT_FIELD(span_fv_port_pre_init_cfg_msg_t, u8_at534, 534);
ASSERT_FIELD(span_fv_port_pre_init_cfg_msg_t, u8_at535, 535);
ASSERT_FIELD(span_fv_port_pre_init_cfg_msg_t, word2, 536);

LAYOUT_ASSERT(sizeof(span_fv_port_cleanup_msg_t) == 16, "span_fv_port_cleanup_msg_t size");
ASSERT_FIELD(span_fv_port_cleanup_msg_t, u32_at0, 0);
ASSERT_FIELD(span_fv_port_cleanup_msg_t, word0, 4);
ASSERT_FIELD(span_fv_port_cleanup_msg_t, vsan_id, 8);
ASSERT_FIELD(span_fv_port_cleanup_msg_t, u32_at12, 12);
