// Writes the whole page for a fuzzed request in memory and holds it against
// the independent model. Input: one byte of flags saying which of the
// variables below are set, then their values in that order, separated by zero
// bytes (missing values are empty).

#include "PageModel.h"
#include "common/Environment.h"
#include "common/PageStream.h"
#include "page/PageWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

const char* const fuzzedVariables[] = {"QUERY_STRING", "HTTP_USER_AGENT", "HTTP_REFERER",
                                       "PATH_INFO",    "HTTP_*",          "URL"};
constexpr std::size_t serverVariableRows = 26;
const std::string missingMarker = "<i><font color=red>&lt;Not Known&gt;</font></i>";

class FuzzedEnvironment final : public Environment {
public:
    std::map<std::string, std::string> variables;
    const char* lookup(const char* name) const override {
        auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    }
};

[[noreturn]] void fail(const char* what, const std::string& page) {
    std::fprintf(stderr, "page check failed: %s\n--- page (first 3000 bytes) ---\n%.3000s\n", what,
                 page.c_str());
    std::abort();
}

void expectAt(const std::string& page, std::size_t at, const std::string& expected,
              const char* what) {
    if (at == std::string::npos || page.compare(at, expected.size(), expected) != 0)
        fail(what, page);
}

std::size_t count(const std::string& text, const std::string& part, std::size_t from) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part, from); at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedEnvironment environment;
    unsigned flags = size > 0 ? data[0] : 0;
    std::size_t at = 1;
    for (std::size_t i = 0; i < std::size(fuzzedVariables); ++i) {
        std::string value;
        while (at < size && data[at] != 0)
            value += static_cast<char>(data[at++]);
        ++at; // the separator
        if (flags & (1u << i))
            environment.variables[fuzzedVariables[i]] = value;
    }

    std::string page;
    {
        PageStream stream(page);
        writePage(stream, environment);
        if (!stream.finish())
            fail("the memory stream failed", page);
    }

    auto query = environment.variables.find("QUERY_STRING");
    std::string queryText =
        query == environment.variables.end() ? "No+Parameters+Passed" : query->second;
    model::Listing listing = model::list(queryText);

    expectAt(page, 0, "Content-Type: text/html\n\n<html>\n", "header block");
    const std::string end = "  </body>\n</html>";
    if (page.size() < end.size())
        fail("page too short", page);
    expectAt(page, page.size() - end.size(), end, "closing tags");

    const std::string echo = "<small>Quillorand.exe?";
    std::size_t echoAt = page.find(echo);
    expectAt(page, echoAt, echo + model::escape(queryText) + "</small>    <hr>", "echoed query");

    const std::string header = "<th>SubTotal</th></tr>\n";
    std::size_t rowsAt = page.find(header, echoAt);
    if (rowsAt == std::string::npos)
        fail("no parameter table", page);
    rowsAt += header.size();
    expectAt(page, rowsAt, listing.rows, "parameter rows");
    std::size_t addAt = rowsAt + listing.rows.size();
    expectAt(page, addAt,
             "        <tr><td><td><input type=text name='num" +
                 std::to_string(listing.counted + 1) + "'>",
             "new field");

    char average[32];
    std::snprintf(average, sizeof average, "%g",
                  static_cast<double>(listing.total) / static_cast<double>(listing.counted));
    std::string totals = "    <font color=RED><b>Total = " + std::to_string(listing.total) +
                         "</b></font> (Average = " + average + ")<hr>\n";
    std::size_t totalsAt = page.find("    <font color=RED>", addAt);
    expectAt(page, totalsAt, totals, "totals line");

    std::size_t tableAt = totalsAt + totals.size();
    std::size_t set = 0;
    for (const char* name : fuzzedVariables) {
        std::size_t label = page.find(std::string("<small>") + name + "</td>", tableAt);
        std::size_t valueAt = page.find("<td><small><b>", label);
        if (label == std::string::npos || valueAt == std::string::npos)
            fail("server-variable row missing", page);
        auto variable = environment.variables.find(name);
        std::string shown = variable == environment.variables.end()
                                ? missingMarker
                                : (++set, model::escape(variable->second));
        expectAt(page, valueAt + 14, shown + "</b></", name);
    }
    if (count(page, missingMarker, tableAt) != serverVariableRows - set)
        fail("wrong number of missing-value markers", page);
    if (count(page, "      <tr><td align=right><small>", tableAt) != serverVariableRows)
        fail("wrong number of server-variable rows", page);
    return 0;
}
