#pragma once

// Holds a page the program wrote against the model: the header block, the
// echoed query, every parameter row, the new field, the totals line, the
// fuzzed server variables' values, the count of missing-value markers and of
// server-variable rows, and the closing tags. Aborts with the page on the
// first difference.

#include <functional>
#include <map>
#include <string>

namespace model {

// The variables the fuzzer may set, in the order its input gives them.
extern const char* const fuzzedVariables[6];

// The variables set for the request, by name; a name missing here was not set.
using Variables = std::map<std::string, std::string, std::less<>>;

void checkPage(const std::string& page, const Variables& variables);

} // namespace model
