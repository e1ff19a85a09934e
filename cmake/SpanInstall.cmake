# Installs the library as a well-kept C library: the public header, libspan_utils.so with its
# SONAME, the platform layers' headers and libraries, a pkg-config file and a CMake package
# (find_package(span_utils) gives span::span_utils and span::<layer>).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_property(span_platform_layers GLOBAL PROPERTY span_platform_layers)
foreach(layer IN LISTS span_platform_layers)
  install(FILES ${PROJECT_SOURCE_DIR}/platform/${layer}/${layer}.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/span/platform/${layer})
endforeach()

install(TARGETS span_utils ${span_platform_layers} EXPORT span_utils_targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/span)
install(FILES ${PROJECT_SOURCE_DIR}/feature/span/utils/span_utils.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/span)

set(span_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/span_utils)
install(EXPORT span_utils_targets NAMESPACE span:: DESTINATION ${span_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/span_utilsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/span_utilsConfig.cmake INSTALL_DESTINATION ${span_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/span_utilsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/span_utilsConfig.cmake ${PROJECT_BINARY_DIR}/span_utilsConfigVersion.cmake
        DESTINATION ${span_cmake_dir})

# pkg-config: the platform layers come along, since a process that loads libspan_utils.so
# provides them (the TLV engine included: the library leaves it to the process).
list(TRANSFORM span_platform_layers PREPEND "-l" OUTPUT_VARIABLE span_platform_libs)
list(JOIN span_platform_libs " " SPAN_PLATFORM_LIBS)
file(RELATIVE_PATH SPAN_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" SPAN_PC_TO_PREFIX "${SPAN_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/span_utils.pc.in ${PROJECT_BINARY_DIR}/span_utils.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/span_utils.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
