#include "params/ParameterRow.h"

#include "common/RunningTotal.h"

#include "lib/MemoryPageStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One expected row: name and value as shown (already escaped), and the
// subtotal when the row has one.
struct Row {
    std::string name;
    std::string value;
    std::optional<std::int32_t> subtotal;
    std::int32_t extracted = 0;
};

std::string rowHtml(const Row& row) {
    std::string html = "        <tr><td>" + row.name + "</td><td><input type=text name='" +
                       row.name + "' value='" + row.value + "'></td>";
    if (row.subtotal)
        html += "<td><i>" + std::to_string(*row.subtotal) + "</i></td><td><small>(Extracted " +
                std::to_string(row.extracted) + " from parameter)</small></td></tr>";
    return html + "\n";
}

Row counted(std::string name, std::string value, std::int32_t subtotal, std::int32_t extracted) {
    return {std::move(name), std::move(value), subtotal, extracted};
}
Row uncounted(std::string name) {
    return {std::move(name), "", std::nullopt};
}

struct QueryCase {
    const char* query;
    std::vector<Row> rows;
    std::int32_t fieldNumber;
};

TEST(ParameterRows, SplitTheQueryIntoItsParameters) {
    const QueryCase cases[] = {
        {"x=1&y=2", {counted("x", "1", 1, 1), counted("y", "2", 3, 2)}, 3},
        {"", {uncounted("")}, 1}, // an empty query still has its one empty row
        {"abc", {counted("", "abc", 0, 0)}, 2},
        {"x=", {uncounted("x")}, 2},
        {"=", {uncounted("")}, 1},
        {"x=1&y=2&num3=", {counted("x", "1", 1, 1), counted("y", "2", 3, 2), uncounted("num3")}, 4},
        {"a=1;b=2", {counted("a", "1;b=2", 1, 1)}, 2}, // only "&" separates
        // Each parameter keeps to its own text between separators.
        {"abc&def", {counted("", "abc", 0, 0), counted("", "def", 0, 0)}, 3},
        {"a&b=1", {counted("", "a", 0, 0), counted("b", "1", 1, 1)}, 3},
        {"x=1&abc", {counted("x", "1", 1, 1), counted("", "abc", 1, 0)}, 3},
        {"a==", {counted("a", "=", 0, 0)}, 2}, // the value is all after the first "="
        {"a=b=3", {counted("a", "b=3", 0, 0)}, 2},
        // An empty parameter gets its row and does not end the listing.
        {"=&x=1", {uncounted(""), counted("x", "1", 1, 1)}, 2},
        {"x=1&&y=2", {counted("x", "1", 1, 1), uncounted(""), counted("y", "2", 3, 2)}, 3},
        {"a=1&", {counted("a", "1", 1, 1), uncounted("")}, 2},
        {"x=1&y=2&", {counted("x", "1", 1, 1), counted("y", "2", 3, 2), uncounted("")}, 3},
        {"a=1&=&b=2", {counted("a", "1", 1, 1), uncounted(""), counted("b", "2", 3, 2)}, 3},
        {"&", {uncounted(""), uncounted("")}, 1},
        {"&&", {uncounted(""), uncounted(""), uncounted("")}, 1},
        // "+" is a space, and nothing else is decoded.
        {"No+Parameters+Passed", {counted("", "No Parameters Passed", 0, 0)}, 2},
        {"x=+5&y=1+2", {counted("x", " 5", 5, 5), counted("y", "1 2", 6, 1)}, 3},
        {"a%26b=%3D1&c=2", {counted("a%26b", "%3D1", 0, 0), counted("c", "2", 2, 2)}, 3},
        // Values count as atoi reads them, and totals may go down.
        {"a=12abc&b=-3&c=x",
         {counted("a", "12abc", 12, 12), counted("b", "-3", 9, -3), counted("c", "x", 9, 0)},
         4},
        // Request text is escaped in the cell and in the field alike.
        {"<n>=it's&q=\"<b>\"",
         {counted("&lt;n&gt;", "it&#39;s", 0, 0), counted("q", "&quot;&lt;b&gt;&quot;", 0, 0)},
         3},
        // The running total wraps at 32 bits.
        {"a=2147483647&b=1&c=-1",
         {counted("a", "2147483647", 2147483647, 2147483647), counted("b", "1", -2147483647 - 1, 1),
          counted("c", "-1", 2147483647, -1)},
         4},
    };
    for (const QueryCase& c : cases) {
        std::string expected;
        std::int32_t total = 0;
        for (const Row& row : c.rows) {
            expected += rowHtml(row);
            total = row.subtotal.value_or(total);
        }
        std::string memory;
        MemoryPageStream page(memory);
        runningTotal = 12345; // the listing starts its own total
        std::int32_t fieldNumber = writeParameterRows(page, SharedString(c.query));
        ASSERT_TRUE(page.finish());
        EXPECT_EQ(memory, expected) << "query: " << c.query;
        EXPECT_EQ(fieldNumber, c.fieldNumber) << "query: " << c.query;
        EXPECT_EQ(runningTotal, total) << "query: " << c.query;
    }
}

TEST(ParameterRow, ReturnsTheNameFollowedByTheValue) {
    struct Case {
        const char* parameter;
        const char* result;
    } cases[] = {
        {"x=1", "x1"}, {"abc", "abc"}, {"x=", "x"}, {"=", ""}, {"", ""}, {"a==", "a="},
    };
    for (const Case& c : cases) {
        std::string memory;
        MemoryPageStream page(memory);
        EXPECT_EQ(writeParameterRow(page, SharedString(c.parameter)).view(), c.result)
            << c.parameter;
    }
}

TEST(ParameterRows, LongQueriesAreListedWhole) {
    std::string query;
    for (int i = 0; i < 40000; ++i)
        query += "a=1&";
    query += "a=1";
    std::string memory;
    MemoryPageStream page(memory);
    EXPECT_EQ(writeParameterRows(page, SharedString(query.c_str())), 40002);
    ASSERT_TRUE(page.finish());
    EXPECT_EQ(runningTotal, 40001);
}

} // namespace
