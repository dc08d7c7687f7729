// Writes the whole page for a fuzzed request in memory and holds it against
// the independent model. Input: one byte of flags saying which of the
// variables below are set, then their values in that order, separated by zero
// bytes (missing values are empty).

#include "PageCheck.h"
#include "common/Environment.h"
#include "common/PageStream.h"
#include "lib/MemoryPageStream.h"
#include "page/PageWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

class FuzzedEnvironment final : public Environment {
public:
    model::Variables variables;
    const char* lookup(const char* name) const override {
        auto found = variables.find(std::string_view(name));
        return found == variables.end() ? nullptr : found->second.c_str();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedEnvironment environment;
    const char* bytes = reinterpret_cast<const char*>(data);
    unsigned flags = size > 0 ? data[0] : 0;
    std::size_t at = 1;
    for (std::size_t i = 0; i < std::size(model::fuzzedVariables); ++i) {
        std::size_t end = at;
        if (at < size) {
            const void* zero = std::memchr(bytes + at, 0, size - at);
            end = zero == nullptr
                      ? size
                      : static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
        }
        if (flags & (1u << i))
            environment.variables[model::fuzzedVariables[i]].assign(bytes + at, end - at);
        at = end + 1; // past the separator
    }

    std::string page;
    // The page holds the query at least twice, escaped; reserve once.
    page.reserve(16 * 1024 + 8 * size);
    {
        MemoryPageStream stream(page);
        writePage(stream, environment);
        if (!stream.finish()) {
            std::fprintf(stderr, "the memory stream failed\n");
            std::abort();
        }
    }
    model::checkPage(page, environment.variables);
    return 0;
}
