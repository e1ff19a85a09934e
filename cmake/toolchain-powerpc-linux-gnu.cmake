# The switch: 32-bit big-endian PowerPC Linux, Debian's cross compiler, tests under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)
# Libraries, headers and packages come from PowerPC trees only, never from the host's: the
# cross sysroot, and every prefix that the build names with CMAKE_PREFIX_PATH (a PowerPC
# install of span_utils, say), searched as a root of its own so that find_package finds it
# there as it is.
set(CMAKE_FIND_ROOT_PATH /usr/powerpc-linux-gnu ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -L /usr/powerpc-linux-gnu)
