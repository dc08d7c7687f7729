#pragma once

// A plain, independent account of what the page must show for a request,
// written with std::string alone and none of the program's code, so that the
// fuzzer can hold the program's page against it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace model {

std::string escape(const std::string& text);

struct Parameter {
    std::string name;
    std::string value;
};

// The texts between "&"s; name before the first "=", value after it; "+" is a space.
std::vector<Parameter> split(const std::string& query);

// atoi within the value, wrapping modulo 2^32.
std::int32_t toInt(const std::string& value);

struct Listing {
    std::string rows;         // the table rows, exactly as the page must hold them
    std::int32_t total = 0;   // the 32-bit wrapping sum
    std::int32_t counted = 0; // parameters with a name or a value
};

Listing list(const std::string& query);

} // namespace model
