#pragma once

#include <cstddef>

// Whether the stack may still grow by `bytes` below the caller's frame, as
// its limit (ulimit -s) allows. A host may start the program under a tiny
// stack limit, and a stack that cannot grow ends the process by a signal
// midway through the page: asked first, the program can end with a status
// instead, before it has read or written anything.
//
// Linux only (the kernel's stack limit counts from the top of the stack,
// where the environment lies); elsewhere, and where the limit or the top
// cannot be known, true.
[[nodiscard]] bool stackCanGrowBy(std::size_t bytes) noexcept;

// What the program's deepest path needs below main's frame, with room to
// spare: measured as the least stack limit a POST needs, twice over.
constexpr std::size_t pageStackBytes = std::size_t{16} * 1024;
