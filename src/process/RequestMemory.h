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
// The same reservation holds, ahead of what new hands out, a block of
// `ownBytes` for the caller (the page stream and its buffer): kept out of the
// program's zero-filled data, which every start maps and which a limit on
// data (ulimit -d) counts before main is reached. Returns that block,
// aligned for any object, or nullptr when the system gives no memory at
// all: the request cannot be answered.
//
// Before it, and for blocks that came from elsewhere, new and delete are
// malloc and free.
[[nodiscard]] void* reserveRequestMemory(std::size_t ownBytes) noexcept;

// The bytes reserved for an environment of `environmentBytes` bytes
// (every NAME=value and its terminating zero).
[[nodiscard]] constexpr std::size_t requestMemoryFor(std::size_t environmentBytes) noexcept {
    return 32 * environmentBytes + 4096;
}
