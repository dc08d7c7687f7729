# Cross-builds the Linux program for arm64 with Debian's aarch64-linux-gnu
# toolchain (the arm64 presets); every cross build is linux-cross.cmake's.
set(QUILLORAND_TRIPLET aarch64-linux-gnu CACHE STRING "The GNU triplet of the cross toolchain")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
