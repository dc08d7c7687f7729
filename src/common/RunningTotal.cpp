#include "common/RunningTotal.h"

std::int32_t runningTotal = 0;

void addToRunningTotal(std::int32_t value) noexcept {
    // Unsigned addition wraps by definition; the conversion back is modular.
    runningTotal = static_cast<std::int32_t>(static_cast<std::uint32_t>(runningTotal) +
                                             static_cast<std::uint32_t>(value));
}
