/*
 * Writes whole pages into a string and looks for exact fragments of them. Each test fills a
 * FixedEnvironment with names and values, and pageFor runs writePage on it through a
 * MemoryPageStream and returns the text. The fragments are literal markup, so a change to the
 * page's wording or tags has to be matched here.
 */
#include "page/PageWriter.h"

#include "page/ServerVariables.h"

#include "lib/MemoryPageStream.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

class FixedEnvironment final : public Environment {
public:
    using Variables = std::map<std::string, std::string>;
    explicit FixedEnvironment(Variables variables) : variables_(std::move(variables)) {}
    const char* lookup(const char* name) const override {
        auto found = variables_.find(name);
        // Null stands for an unset variable and "" for one set to nothing, a difference the last
        // test relies on. The pointer leads into the map, so it is good only while this
        // environment lives.
        return found == variables_.end() ? nullptr : found->second.c_str();
    }

private:
    std::map<std::string, std::string> variables_;
};

std::string pageFor(const Environment& environment) {
    std::string memory;
    MemoryPageStream page(memory);
    writePage(page, environment);
    // The ASSERT macros return without a value, so they cannot be used in a function that returns
    // a string.
    EXPECT_TRUE(page.finish());
    return memory;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

TEST(PageWriter, SecondPageInTheSameProcessIsTheSame) {
    // The total is reset for every page, so in-process runs (fuzzing) agree.
    FixedEnvironment environment(FixedEnvironment::Variables{{"QUERY_STRING", "x=1&y=2"}});
    std::string first = pageFor(environment);
    EXPECT_EQ(pageFor(environment), first);
    // 1 + 2 makes 3, and over two parameters the average is 1.5.
    EXPECT_NE(first.find("Total = 3</b></font> (Average = 1.5)"), std::string::npos);
}

TEST(PageWriter, LooksUpHttpStarByItsLiteralName) {
    // Both names are set, so a lookup that took the star as a wildcard could show "pattern"
    // instead.
    FixedEnvironment environment(
        FixedEnvironment::Variables{{"HTTP_*", "literal"}, {"HTTP_ACCEPT", "pattern"}});
    std::string page = pageFor(environment);
    EXPECT_NE(page.find("HTTP Information summary</td><td><small><b>literal</b>"),
              std::string::npos);
}

TEST(PageWriter, TellsUnsetFromEmptyVariables) {
    std::map<std::string, std::string> empty;
    // Every listed variable is set here, so the two pages differ only in unset against empty.
    for (const ServerVariable& variable : serverVariables)
        empty[variable.name] = "";
    std::string none = pageFor(FixedEnvironment(FixedEnvironment::Variables{}));
    std::string allEmpty = pageFor(FixedEnvironment(empty));
    EXPECT_EQ(count(none, missingValueMarker), serverVariableCount);
    EXPECT_EQ(count(allEmpty, missingValueMarker), 0u);
    EXPECT_EQ(count(allEmpty, "<td><small><b></b></"), serverVariableCount);
    // The fallback query is echoed while its own row shows the marker.
    EXPECT_NE(none.find("<small>Quillorand.exe?No+Parameters+Passed</small>"), std::string::npos);
}

} // namespace
