# Cross-builds the Linux program with one of Debian's cross toolchains, named
# by its GNU triplet: QUILLORAND_TRIPLET (a cache variable, or the variable
# of the same name in the environment), for example s390x-linux-gnu or
# arm-linux-gnueabihf. The tests run the program under qemu-user, as the
# Windows build's run under Wine.
if(NOT QUILLORAND_TRIPLET AND DEFINED ENV{QUILLORAND_TRIPLET})
    set(QUILLORAND_TRIPLET $ENV{QUILLORAND_TRIPLET})
endif()
if(NOT QUILLORAND_TRIPLET)
    message(FATAL_ERROR "linux-cross.cmake: set QUILLORAND_TRIPLET, e.g. -DQUILLORAND_TRIPLET=s390x-linux-gnu")
endif()
set(QUILLORAND_TRIPLET ${QUILLORAND_TRIPLET} CACHE STRING "The GNU triplet of the cross toolchain")
# The toolchain file is read again for try_compile's projects: pass it on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLORAND_TRIPLET)

# The processor, as CMake names it, and the qemu-user emulator that runs it:
# the architectures' data.
include(${CMAKE_CURRENT_LIST_DIR}/Architectures.cmake)
quillorand_architecture(cross_arch TRIPLET ${QUILLORAND_TRIPLET})
if(NOT cross_arch)
    message(FATAL_ERROR "linux-cross.cmake: ${QUILLORAND_TRIPLET} is no triplet of tests/cross/architectures.txt")
endif()
set(emulator ${cross_arch_QEMU})

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_arch_PROCESSOR})
set(CMAKE_C_COMPILER ${QUILLORAND_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUILLORAND_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLORAND_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program links itself statically; no -static here, which would
# override static-pie and start the program without relocating it. The test
# programs are linked dynamically, and qemu finds their libraries in the
# cross toolchain's folder.
# An x86-64 kernel runs i386 programs itself: no emulator, so that the tests
# see the real kernel (its 32-bit system calls, its seccomp).
quillorand_architecture(host_arch PROCESSOR ${CMAKE_HOST_SYSTEM_PROCESSOR})
if(cross_arch STREQUAL i386 AND host_arch STREQUAL amd64)
    set(emulator "")
endif()
if(emulator)
    find_program(QUILLORAND_QEMU NAMES qemu-${emulator} qemu-${emulator}-static NO_CMAKE_FIND_ROOT_PATH)
endif()
if(QUILLORAND_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLORAND_QEMU} -L ${CMAKE_FIND_ROOT_PATH})
endif()
