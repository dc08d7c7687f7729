#include "PageCheck.h"

#include "PageModel.h"
#include "page/ServerVariables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <vector>

namespace model {

const char* const fuzzedVariables[6] = {"QUERY_STRING", "HTTP_USER_AGENT", "HTTP_REFERER",
                                        "PATH_INFO",    "HTTP_*",          "URL"};

namespace {

// The rows themselves are the program's table: the golden pages hold its texts.
constexpr std::size_t serverVariableRows = serverVariableCount;
constexpr std::string_view missingMarker = "<i><font color=red>&lt;Not Known&gt;</font></i>";

[[noreturn]] void fail(const char* what, const std::string& page) {
    std::fprintf(stderr, "page check failed: %s\n--- page (first 3000 bytes) ---\n%.3000s\n", what,
                 page.c_str());
    std::abort();
}

// Where `part` first stands at or after `from`, or npos. A searcher that
// compares bytes itself: std::string::find calls memcmp at every candidate,
// and libFuzzer's hook on memcmp then costs more than the search.
std::size_t findFrom(const std::string& text, std::string_view part, std::size_t from) {
    if (from == std::string::npos || from > text.size())
        return std::string::npos;
    auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                             std::boyer_moore_horspool_searcher(part.begin(), part.end()));
    return found == text.end() ? std::string::npos : static_cast<std::size_t>(found - text.begin());
}

std::size_t count(const std::string& text, std::string_view part, std::size_t from) {
    std::size_t n = 0;
    for (std::size_t at = findFrom(text, part, from); at != std::string::npos;
         at = findFrom(text, part, at + part.size()))
        ++n;
    return n;
}

// Reads the page from a position on, failing at the first byte that is not
// what the model says comes next. The expected texts are compared where they
// must stand, never built into a copy of the page first.
class Cursor {
public:
    Cursor(const std::string& page, std::size_t at) : page_(page) { moveTo(at); }
    std::size_t at() const { return at_; }
    // Goes on at `at`, a position found by a search; npos when it found nothing.
    void moveTo(std::size_t at) {
        if (at == std::string::npos)
            fail("a part of the page is missing", page_);
        at_ = at;
    }

    void expect(std::string_view text, const char* what) {
        if (page_.compare(at_, text.size(), text) != 0)
            fail(what, page_);
        at_ += text.size();
    }
    // `raw` as the page must show it, escaped.
    void expectEscaped(std::string_view raw, const char* what) {
        for (char c : raw) {
            std::string_view entity = entityFor(c);
            if (entity.empty()) {
                if (at_ >= page_.size() || page_[at_] != c)
                    fail(what, page_);
                ++at_;
            } else {
                expect(entity, what);
            }
        }
    }
    void expectNumber(std::int64_t value, const char* what) { expect(std::to_string(value), what); }

private:
    const std::string& page_;
    std::size_t at_ = 0;
};

} // namespace

void checkPage(const std::string& page, const Variables& variables) {
    auto query = variables.find("QUERY_STRING");
    std::string queryText = query == variables.end() ? "No+Parameters+Passed" : query->second;
    // The rows are views into this text, which outlives them.
    const std::string spacedQuery = spaced(queryText);
    Listing listing = list(spacedQuery);

    Cursor(page, 0).expect("Content-Type: text/html\n\n<html>\n", "header block");
    constexpr std::string_view end = "  </body>\n</html>";
    if (page.size() < end.size())
        fail("page too short", page);
    Cursor(page, page.size() - end.size()).expect(end, "closing tags");

    // Each part is compared where the one before it ends, so the long texts
    // are never searched for.
    constexpr std::string_view echo = "<small>Quillorand.exe?";
    Cursor cursor(page, findFrom(page, echo, 0));
    cursor.expect(echo, "echo");
    cursor.expectEscaped(queryText, "echoed query");
    cursor.expect("</small>    <hr>", "end of the echo");

    constexpr std::string_view header = "<th>SubTotal</th></tr>\n";
    cursor.moveTo(findFrom(page, header, cursor.at()));
    cursor.expect(header, "parameter table");
    for (const Row& row : listing.rows) {
        cursor.expect("        <tr><td>", "row start");
        cursor.expectEscaped(row.name, "parameter name");
        cursor.expect("</td><td><input type=text name='", "field");
        cursor.expectEscaped(row.name, "field name");
        cursor.expect("' value='", "field value");
        cursor.expectEscaped(row.value, "field value");
        cursor.expect("'></td>", "end of the field");
        if (!row.value.empty()) {
            cursor.expect("<td><i>", "subtotal");
            cursor.expectNumber(row.subtotal, "subtotal");
            cursor.expect("</i></td><td><small>(Extracted ", "extracted value");
            cursor.expectNumber(row.extracted, "extracted value");
            cursor.expect(" from parameter)</small></td></tr>", "end of the row");
        }
        cursor.expect("\n", "end of the row");
    }
    cursor.expect("        <tr><td><td><input type=text name='num", "new field");
    cursor.expectNumber(std::int64_t{listing.counted} + 1, "new field");
    cursor.expect("'>", "new field");

    // The average is the C library's "%g", whose texts differ by platform; on
    // Windows the page uses the runtime's own (the golden pages pin them).
    char average[32];
    double averageValue = static_cast<double>(listing.total) / static_cast<double>(listing.counted);
#ifdef _WIN32
    _snprintf(average, sizeof average, "%g", averageValue);
#else
    std::snprintf(average, sizeof average, "%g", averageValue);
#endif
    constexpr std::string_view totals = "    <font color=RED><b>Total = ";
    cursor.moveTo(findFrom(page, totals, cursor.at()));
    cursor.expect(totals, "totals line");
    cursor.expectNumber(listing.total, "total");
    cursor.expect("</b></font> (Average = ", "totals line");
    cursor.expect(average, "average");
    cursor.expect(")<hr>\n", "end of the totals line");
    std::size_t tableAt = cursor.at();

    // The fuzzed variables in the order of their rows, each searched for after the one before.
    std::vector<const char*> rowOrder;
    for (const ServerVariable& row : serverVariables) {
        for (const char* fuzzed : fuzzedVariables)
            if (std::string_view(row.name) == fuzzed)
                rowOrder.push_back(row.name);
    }
    if (rowOrder.size() != std::size(fuzzedVariables))
        fail("a fuzzed variable has no row in the program's table", page);
    std::size_t set = 0;
    for (const char* name : rowOrder) {
        std::size_t label = findFrom(page, std::string("<small>") + name + "</td>", cursor.at());
        constexpr std::string_view valueStart = "<td><small><b>";
        cursor.moveTo(findFrom(page, valueStart, label));
        cursor.expect(valueStart, name);
        auto variable = variables.find(name);
        if (variable == variables.end()) {
            cursor.expect(missingMarker, name);
        } else {
            ++set;
            cursor.expectEscaped(variable->second, name);
        }
        cursor.expect("</b></", name);
    }
    if (count(page, missingMarker, tableAt) != serverVariableRows - set)
        fail("wrong number of missing-value markers", page);
    if (count(page, "      <tr><td align=right><small>", tableAt) != serverVariableRows)
        fail("wrong number of server-variable rows", page);
}

} // namespace model
