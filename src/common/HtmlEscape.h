#pragma once

#include "common/PageStream.h"

#include <string_view>

// Text taken from the request or the environment, on its way to the page.
// Writing it replaces & < > " and ' by their entities and leaves every other
// byte as it is; the page's own texts are written plainly, never through this.
struct HtmlEscaped {
    std::string_view text;
};

[[nodiscard]] constexpr HtmlEscaped htmlEscape(std::string_view text) noexcept {
    return {text};
}

PageStream& operator<<(PageStream& page, HtmlEscaped escaped);
