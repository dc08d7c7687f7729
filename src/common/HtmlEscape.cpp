#include "common/HtmlEscape.h"

#include <array>

namespace {

// The entity for each byte value; a null text for a byte written as it is.
// A lookup rather than a switch, and a test of the pointer rather than the
// length: the scan then compares no values per byte, which is a little
// faster here and much faster under the fuzzer's comparison tracing.
constexpr std::array<std::string_view, 256> entities = [] {
    std::array<std::string_view, 256> table{};
    table['&'] = "&amp;";
    table['<'] = "&lt;";
    table['>'] = "&gt;";
    table['"'] = "&quot;";
    table['\''] = "&#39;";
    return table;
}();

} // namespace

PageStream& operator<<(PageStream& page, HtmlEscaped escaped) {
    // Copy the runs between special bytes in one piece each.
    const char* runStart = escaped.text.data();
    const char* const end = runStart + escaped.text.size();
    for (const char* at = runStart; at != end; ++at) {
        const std::string_view entity = entities[static_cast<unsigned char>(*at)];
        if (entity.data() == nullptr)
            continue;
        page.write(runStart, static_cast<std::size_t>(at - runStart));
        page << entity;
        runStart = at + 1;
    }
    page.write(runStart, static_cast<std::size_t>(end - runStart));
    return page;
}
