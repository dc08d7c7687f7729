#pragma once

#include <cstdint>
#include <string_view>

// `text` read as atoi reads it, within the text's own bytes: white space
// (bytes 9 to 13 and 32), one optional sign, then digits, accumulated modulo
// 2^32 with no clamping. No digits gives 0.
[[nodiscard]] std::int32_t integerValue(std::string_view text) noexcept;
