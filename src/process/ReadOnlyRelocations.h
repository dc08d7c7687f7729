#pragma once

// Makes the relocated data (PT_GNU_RELRO: vtables, pointer tables) read-only,
// where the C library's start leaves it writable: musl's static start
// relocates the program but does not protect it, as glibc's does. Must run
// before the confinement, which allows no mprotect. Does nothing where the
// C library has done it, and on Windows.
//
// False when the system refused: the data stays writable, and a request
// must not be answered with protections it was promised.
[[nodiscard]] bool protectRelocatedData() noexcept;
