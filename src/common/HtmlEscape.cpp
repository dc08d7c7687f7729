#include "common/HtmlEscape.h"

namespace {

const char* entityFor(char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#39;";
    default:
        return nullptr;
    }
}

} // namespace

PageStream& operator<<(PageStream& page, HtmlEscaped escaped) {
    // Copy the runs between special bytes in one piece each.
    std::string_view text = escaped.text;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = entityFor(text[i]);
        if (entity == nullptr)
            continue;
        page.write(text.data() + runStart, i - runStart);
        page << entity;
        runStart = i + 1;
    }
    page.write(text.data() + runStart, text.size() - runStart);
    return page;
}
