#include "params/ParameterRow.h"

#include "common/HtmlEscape.h"
#include "common/RunningTotal.h"
#include "params/QueryParameters.h"
#include "text/IntegerValue.h"

#include <string_view>

namespace {

const SharedString& equalsSign() {
    static const SharedString equals("=");
    return equals;
}

} // namespace

SharedString writeParameterRow(PageStream& page, const SharedString& parameter) {
    // The row is written from views of the parameter's own block: only the
    // returned name and value, when both are there, take a new one.
    std::string_view text = parameter.view();
    std::string_view name;
    std::string_view value = text;
    std::int32_t equals = parameter.find(equalsSign(), 1);
    if (equals != 0) {
        // Views made from the position, not with substr, which would bring
        // the library's range check and its exception into the program.
        const auto at = static_cast<std::size_t>(equals);
        name = std::string_view(text.data(), at - 1);
        // The value after a final "=" is empty.
        value = std::string_view(text.data() + at, text.size() - at);
    }

    page << "        <tr><td>" << htmlEscape(name) << "</td><td><input type=text name='"
         << htmlEscape(name) << "' value='" << htmlEscape(value) << "'></td>";
    if (!value.empty()) {
        std::int32_t extracted = integerValue(value);
        addToRunningTotal(extracted);
        page << "<td><i>" << runningTotal << "</i></td><td><small>(Extracted " << extracted
             << " from parameter)</small></td></tr>";
    }
    page << '\n';
    // Without "=" the parameter is all value, and the result is the parameter itself.
    return equals == 0 ? parameter : SharedString::joined(name, value);
}

std::int32_t writeParameterRows(PageStream& page, const SharedString& query) {
    runningTotal = 0;
    std::int32_t fieldNumber = 1;
    QueryParameters parameters(query);
    SharedString parameter;
    while (parameters.next(parameter))
        if (writeParameterRow(page, parameter).length() != 0)
            ++fieldNumber;
    return fieldNumber;
}
