# Build settings shared by every target: warnings as errors, and the sanitizer builds.

# SPAN_SANITIZERS: a -fsanitize= list (e.g. "address,undefined"), applied to everything built,
# GoogleTest included, so that instrumented and plain code never mix.
set(SPAN_SANITIZERS "" CACHE STRING "Sanitizers to build with, as for -fsanitize=")
if(SPAN_SANITIZERS)
  add_compile_options(-fsanitize=${SPAN_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${SPAN_SANITIZERS})
  # clang links a C program with the C runtimes only, while the C++ libraries it loads need
  # UBSan's C++ handlers (and they, the C++ standard library).
  if(CMAKE_C_COMPILER_ID MATCHES "Clang")
    add_link_options("$<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime;-lstdc++>")
  endif()
endif()

# SPAN_FUZZ: build the libFuzzer targets under fuzz/. libFuzzer is clang's, and every target is
# instrumented for it (coverage feedback from the library and the engine, not just the harness).
option(SPAN_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(SPAN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SPAN_FUZZ needs clang: libFuzzer comes with it")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# GCC on x86 expands a memset or memcpy whose length it can bound (the 512 VSAN bytes, a
# 544-byte record) into an inline `rep stos`/`rep movs`, several times slower on current x86
# cores than the C library's own routines; keep those calls. The switch's PowerPC build is not
# affected.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  add_compile_options(-mstringop-strategy=libcall)
endif()

# span_warnings(<target>...): the house warning set, as errors.
function(span_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Werror -Wshadow -Wcast-align -Wundef
      $<$<COMPILE_LANGUAGE:C>:-Wpedantic -Wstrict-prototypes>
      $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor>)
  endforeach()
endfunction()

# span_platform_layer(<name> <sources>...): one platform layer, a shared library of its own
# whose header lives beside its sources under platform/<name>/ (<name>/<name>.h). The global
# property span_platform_layers lists them, for the install and the header checks. The file is
# libspan_<name>.so.1: ours, named so that it never takes the place of another library of the
# machine's (a libbitset.so.1, say) in the loader's search.
function(span_platform_layer name)
  add_library(${name} SHARED ${ARGN})
  set_property(GLOBAL APPEND PROPERTY span_platform_layers ${name})
  add_library(span::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/platform>
    $<INSTALL_INTERFACE:include/span/platform>)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME span_${name} VERSION 1.0.0 SOVERSION 1)
  span_warnings(${name})
endfunction()
