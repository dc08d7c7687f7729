# Cross-builds the Linux program for arm64 with Debian's aarch64-linux-gnu
# toolchain. The tests run it under qemu-user, as the Windows build's run
# under Wine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program links itself statically (static-pie); no -static here, which
# would override that and start the program without relocating it. The test
# programs are linked dynamically, and qemu finds their arm64 libraries in
# the cross toolchain's folder.
find_program(QUILLORAND_QEMU NAMES qemu-aarch64 qemu-aarch64-static NO_CMAKE_FIND_ROOT_PATH)
if(QUILLORAND_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLORAND_QEMU} -L ${CMAKE_FIND_ROOT_PATH})
endif()
