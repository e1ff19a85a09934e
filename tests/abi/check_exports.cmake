# Checks the dynamic symbols of libspan_utils.so: every defined one is the library's own
# (span_ or what the toolchain always adds), and the platform functions stay undefined so that
# a process can interpose them.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE defined COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" defined "${defined}")
set(foreign "")
foreach(line IN LISTS defined)
  if(line MATCHES "([^ ]+)$")
    set(name "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "@.*" "" name "${name}")
    if(NOT name MATCHES "^(span_|_init$|_fini$|_edata$|_end$|__bss_start$|SPAN_UTILS_[0-9]+$)")
      list(APPEND foreign "${name}")
    endif()
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "libspan_utils.so defines symbols that are not its own: ${foreign}")
endif()
set(tlv_engine_fns tlvu_table_convert_tlv_to_struct tlvu_table_convert_struct_to_tlv tlvu_table_size
    tlvu_table_get_struct_size_from_tlv tlvu_get_field tlvu_field_itr_init tlvu_field_itr_get_next
    tlvu_error_print)
# Exactly the names of the library's list, no more and no fewer.
file(STRINGS ${EXPORTS_FILE} listed REGEX "^span_")
set(exported "")
foreach(line IN LISTS defined)
  if(line MATCHES " (span_[A-Za-z0-9_]+)(@.*)?$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(missing ${listed})
list(REMOVE_ITEM missing ${exported})
set(unlisted ${exported})
list(REMOVE_ITEM unlisted ${listed})
if(missing OR unlisted)
  message(FATAL_ERROR "exports differ from ${EXPORTS_FILE}: missing [${missing}], not listed [${unlisted}]")
endif()

foreach(platform_fn IN ITEMS hton_if_index ntoh_if_index bitset_clear bitset_copy bitset_set_bit
        ovra_send ovra_errno_get ${tlv_engine_fns}
        ${EXTRA_UNDEFINED})
  if(NOT undefined MATCHES " ${platform_fn}(@|\n|$)")
    message(FATAL_ERROR "${platform_fn} must be an undefined symbol of libspan_utils.so")
  endif()
endforeach()

# The TLV engine is the loading process's to provide: the library must not name it.
execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
string(FIND "${dynamic}" "[${TLV_ENGINE_SONAME}]" engine_named)
if(NOT TLV_ENGINE_SONAME OR NOT engine_named EQUAL -1)
  message(FATAL_ERROR "libspan_utils.so names the TLV engine among the libraries it needs")
endif()

# Each descriptor table's symbol covers the whole table (header, entries, terminator), since a
# client's copy relocation copies exactly the symbol's size.
if(POINTER_BYTES EQUAL 4)
  set(header_bytes 16)
  set(entry_bytes 48)
else()
  set(header_bytes 32)
  set(entry_bytes 64)
endif()
execute_process(COMMAND ${NM} -D -S --defined-only ${LIBRARY} OUTPUT_VARIABLE sized COMMAND_ERROR_IS_FATAL ANY)
foreach(table_and_entries IN ITEMS span_vsan_bitset_tlvu_tbl:3 span_ssn_if_hw_prg_info_tlvu_tbl:14
        span_ssn_hw_prg_info_tlvu_tbl:12 span_per_mod_hw_counters_tbl:2 span_hw_counters_payload_tbl:5)
  string(REPLACE ":" ";" pair "${table_and_entries}")
  list(GET pair 0 table)
  list(GET pair 1 entries)
  math(EXPR want "${header_bytes} + ${entries} * ${entry_bytes}")
  if(NOT sized MATCHES "[0-9a-f]+ ([0-9a-f]+) [A-Za-z] ${table}(@|\n|$)")
    message(FATAL_ERROR "${table} is not a defined symbol of libspan_utils.so")
  endif()
  math(EXPR got "0x${CMAKE_MATCH_1}")
  if(NOT got EQUAL want)
    message(FATAL_ERROR "${table} has symbol size ${got}, the table is ${want} bytes")
  endif()
endforeach()

# Internal names that carry the span_ prefix and still must not be exported.
foreach(internal IN LISTS NOT_EXPORTED)
  foreach(line IN LISTS defined)
    if(line MATCHES " ${internal}(@.*)?$")
      message(FATAL_ERROR "${internal} is internal but libspan_utils.so exports it")
    endif()
  endforeach()
endforeach()
message(STATUS "exports of libspan_utils.so: only span_ names; platform functions undefined")
