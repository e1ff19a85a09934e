# Installs the library as a well-kept C library: the public header, libspan_utils.so with its
# SONAME, the platform layers' headers and libraries (libspan_<layer>.so), the tools with their
# manual pages, pkg-config files and a CMake package (find_package(span_utils) gives
# span::span_utils and span::<layer>) with the toolchain file for the switch.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_property(span_platform_layers GLOBAL PROPERTY span_platform_layers)
foreach(layer IN LISTS span_platform_layers)
  install(FILES ${PROJECT_SOURCE_DIR}/platform/${layer}/${layer}.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/span/platform/${layer})
endforeach()

# A process that loads libspan_utils.so provides every platform layer, the TLV engine included
# (the library leaves it to the process and does not name it): an installed client that links
# span::span_utils links the layers and sees their headers. Only the installed target says so:
# the tests in this tree link the layers they choose, or define the functions themselves.
# Link only: the layers' own headers keep their generic names (<bitset/bitset.h>), which only a
# client that links span::<layer> itself gets on its path; through span::span_utils they are
# <span/platform/<layer>/<layer>.h>.
foreach(layer IN LISTS span_platform_layers)
  set_property(TARGET span_utils APPEND PROPERTY INTERFACE_LINK_LIBRARIES
               $<INSTALL_INTERFACE:$<LINK_ONLY:span::${layer}>>)
endforeach()
target_include_directories(span_utils INTERFACE $<INSTALL_INTERFACE:include>)

# The shipped libraries need no C++ runtime, so that a C process loads no libstdc++.so.6 for
# them: nothing in them throws, so they are built without exception tables (whose personality
# routine is the runtime's), and name only the libraries whose functions they call.
foreach(library IN ITEMS span_utils ${span_platform_layers})
  target_compile_options(${library} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
  target_link_options(${library} PRIVATE LINKER:--as-needed)
endforeach()

# Installed binaries find the libraries of this install relative to themselves ($ORIGIN), so a
# prefix install runs wherever it is put, with no LD_LIBRARY_PATH (in the system's own
# directories, as packaged, the path names the directory that the loader searches anyway).
set(span_tools span_inspect fv_port_service fv_port_request)
file(RELATIVE_PATH span_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(span_utils ${span_platform_layers} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(${span_tools} PROPERTIES INSTALL_RPATH "$ORIGIN/${span_bin_to_lib}")

install(TARGETS span_utils ${span_platform_layers} EXPORT span_utils_targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/feature/span/utils/include/span_utils.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/span)

# The tools, each with its section-1 manual page kept beside its sources.
install(TARGETS ${span_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/span_inspect/span-inspect.1
              ${PROJECT_SOURCE_DIR}/tools/fv_port_service/fv_port_service.1
              ${PROJECT_SOURCE_DIR}/tools/fv_port_request/fv_port_request.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(span_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/span_utils)
install(EXPORT span_utils_targets NAMESPACE span:: DESTINATION ${span_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/span_utilsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/span_utilsConfig.cmake INSTALL_DESTINATION ${span_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/span_utilsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/span_utilsConfig.cmake ${PROJECT_BINARY_DIR}/span_utilsConfigVersion.cmake
        DESTINATION ${span_cmake_dir})

# The toolchain file for clients built for the switch, beside the package that they find with it.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/toolchain-powerpc-linux-gnu.cmake DESTINATION ${span_cmake_dir})

# pkg-config: span_utils (the library, its header as <span_utils.h>, the layers' headers as
# <span/platform/...>) links the layers along, as the CMake target does; span_platform gives the
# layers alone, their headers by their own names (<bitset/bitset.h>...). The prefix is the one
# installed to, known only when installing (cmake --install --prefix).
set(SPAN_PLATFORM_LIBS "")
foreach(layer IN LISTS span_platform_layers)
  get_target_property(layer_output_name ${layer} OUTPUT_NAME)
  string(APPEND SPAN_PLATFORM_LIBS " -l${layer_output_name}")
endforeach()
foreach(pc IN ITEMS span_utils span_platform)
  install(CODE "
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PROJECT_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(SPAN_PLATFORM_LIBS \"${SPAN_PLATFORM_LIBS}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in\" \"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc\" @ONLY)")
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
