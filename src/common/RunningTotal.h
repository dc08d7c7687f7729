#pragma once

#include <cstdint>

// Sum of the parameters' integer values so far, for the subtotals and the
// totals line. The page writer sets it to 0 before the first row.
extern std::int32_t runningTotal;

// Adds in two's complement, wrapping at 32 bits like the server's own
// integer arithmetic instead of overflowing.
void addToRunningTotal(std::int32_t value) noexcept;
