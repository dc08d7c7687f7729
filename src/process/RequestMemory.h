#pragma once

#include <cstddef>

// Where the program's operator new and delete take memory from (the program
// alone links this; the tests keep the library's own allocator).
//
// reserveRequestMemory() sets aside, before any input is read, all the memory
// the request may use: the page's values are built from the environment's
// texts and nothing else (the request body is read into a static buffer),
// so the environment's size bounds them. From then on new takes blocks from
// that region and never from the system, and a request that needs more ends
// at once with exit status 2, making no other system call.
//
// Before it, and for blocks that came from elsewhere, new and delete are
// malloc and free.
void reserveRequestMemory() noexcept;

// The bytes reserved for an environment of `environmentBytes` bytes
// (every NAME=value and its terminating zero).
[[nodiscard]] constexpr std::size_t requestMemoryFor(std::size_t environmentBytes) noexcept {
    return 32 * environmentBytes + 4096;
}
