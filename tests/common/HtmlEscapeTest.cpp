/*
 * Sends each text through htmlEscape into a page stream backed by a string, then compares the
 * bytes that arrive with the expected ones.
 */
#include "common/HtmlEscape.h"

#include "lib/MemoryPageStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string escaped(std::string_view text) {
    std::string memory;
    MemoryPageStream page(memory);
    page << htmlEscape(text);
    // The stream holds short output back until finish(), so memory is complete only after this
    // call.
    EXPECT_TRUE(page.finish());
    return memory;
}

TEST(HtmlEscape, ReplacesExactlyTheFiveSpecialBytes) {
    struct Case {
        // Views carry their length: the last case compares all 5 bytes, where a C string would
        // stop after 3, at the zero.
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"&<>\"'", "&amp;&lt;&gt;&quot;&#39;"},
        {"a&amp;b", "a&amp;amp;b"}, // an entity in the input is text, escaped again
        {"<<'x'>>", "&lt;&lt;&#39;x&#39;&gt;&gt;"},
        {"%26%3D+", "%26%3D+"}, // no decoding of any kind
        {std::string_view("\x92\xA0\x01\0\x7F", 5), std::string_view("\x92\xA0\x01\0\x7F", 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escaped(c.text), c.expected) << c.text;
}

} // namespace
