#pragma once

// A plain, independent account of what the page must show for a request,
// written with the standard library alone and none of the program's code, so
// that the fuzzer can hold the program's page against it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace model {

// The entity that stands for `c` on the page, or an empty view when `c` is
// written as it is.
std::string_view entityFor(char c);

// atoi within the value, wrapping modulo 2^32.
std::int32_t toInt(std::string_view value);

struct Row {
    std::string_view name;      // before the first "=", "+" as a space; empty without "="
    std::string_view value;     // after it, or the whole parameter without "="
    std::int32_t subtotal = 0;  // the running total after this row, when the value is not empty
    std::int32_t extracted = 0; // the value's integer, when it is not empty
};

struct Listing {
    std::vector<Row> rows;    // one per text between "&"s, in order
    std::int32_t total = 0;   // the 32-bit wrapping sum
    std::int32_t counted = 0; // parameters with a name or a value
};

// The query with every "+" as a space, the text a listing is made from.
std::string spaced(std::string_view query);

// The parameters of `spacedQuery`, whose rows are views into it: it must
// outlive the listing.
Listing list(std::string_view spacedQuery);

} // namespace model
