#pragma once

// Closes every descriptor from `first` up, by the best means the system
// offers: close_range (Linux 5.9), else the list in /proc/self/fd, else every
// number below the hard limit on descriptors. Each way is bounded, and a
// close the system refused is never counted as done.
//
// True when none is known to be left open. Without close_range and /proc a
// descriptor above the hard limit (one opened before a host lowered it)
// cannot be found at all, and is not reported.
//
// Linux only; elsewhere it closes nothing and says so.
[[nodiscard]] bool closeDescriptorsFrom(int first) noexcept;
