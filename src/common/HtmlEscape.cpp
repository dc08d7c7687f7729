#include "common/HtmlEscape.h"

#include <array>

namespace {

// The entities, and for each byte value the number of its entity there (0
// for a byte written as it is). A table of small numbers rather than of 256
// texts: it holds no address, so the loader has nothing to relocate in it,
// and it spans 4 cache lines where 256 texts would take a whole page. The
// scan compares each byte's number with 0 only, which is a little faster
// here and much faster under the fuzzer's comparison tracing than a switch.
constexpr std::string_view entityTexts[] = {{}, "&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};

constexpr std::array<unsigned char, 256> entityOf = [] {
    std::array<unsigned char, 256> table{};
    table['&'] = 1;
    table['<'] = 2;
    table['>'] = 3;
    table['"'] = 4;
    table['\''] = 5;
    return table;
}();

} // namespace

PageStream& operator<<(PageStream& page, HtmlEscaped escaped) {
    // Copy the runs between special bytes in one piece each.
    const char* runStart = escaped.text.data();
    const char* const end = runStart + escaped.text.size();
    for (const char* at = runStart; at != end; ++at) {
        const unsigned char entity = entityOf[static_cast<unsigned char>(*at)];
        if (entity == 0)
            continue;
        page.write(runStart, static_cast<std::size_t>(at - runStart));
        page << entityTexts[entity];
        runStart = at + 1;
    }
    page.write(runStart, static_cast<std::size_t>(end - runStart));
    return page;
}
