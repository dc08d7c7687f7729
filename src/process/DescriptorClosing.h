#pragma once

// Closes every descriptor from `first` up, by the best means the system
// offers: close_range (Linux 5.9), else the list in /proc/self/fd, else
// every number a descriptor may have, up to the kernel's ceiling on them
// (fs.nr_open, 2^20 unless raised), whatever the limits say now. Each way
// is bounded, and a close the system refused is never counted as done.
//
// True only when every descriptor from `first` up is known closed.
//
// Linux only; elsewhere it closes nothing and says so.
[[nodiscard]] bool closeDescriptorsFrom(int first) noexcept;

// The last way, apart for the tests: closes every number from `first` below
// `end`, but none from `walkBound` up. True when each was closed or was no
// descriptor, and `end` is within the walk.
[[nodiscard]] bool closeEveryNumberBelow(int first, unsigned long end,
                                         unsigned long walkBound) noexcept;

// How far the last way walks at most: past the kernel's default ceiling,
// and about a second of close calls.
constexpr unsigned long descriptorWalkBound = 1ul << 22;
