/*
 * A single index moves forward past blanks, sign and digits in turn, checked against the size at
 * each step because a string_view need not end in a zero byte.
 */
#include "text/IntegerValue.h"

namespace {

bool isAtoiSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::int32_t integerValue(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && isAtoiSpace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Unsigned, so that digits past the 32-bit range wrap instead of overflowing.
    std::uint32_t value = 0;
    // Stops at the first other byte: "12a3" gives 12, "+-5" gives 0.
    for (; i < text.size() && isDigit(static_cast<unsigned char>(text[i])); ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    // Negated while still unsigned, so "-2147483648" does not overflow: 2147483648 negates to
    // itself and converts to the lowest value.
    if (negative)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}
