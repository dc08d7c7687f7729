#include "params/ParameterRow.h"

#include "common/HtmlEscape.h"
#include "common/RunningTotal.h"
#include "params/QueryParameters.h"

namespace {

const SharedString& equalsSign() {
    static const SharedString equals("=");
    return equals;
}

} // namespace

SharedString writeParameterRow(PageStream& page, const SharedString& parameter) {
    SharedString name;
    SharedString value = parameter;
    std::int32_t equals = parameter.find(equalsSign(), 1);
    if (equals != 0) {
        name = parameter.substring(1, equals - 1);
        // The value after a final "=" is empty, not the clamped last character.
        value = equals < parameter.length() ? parameter.substring(equals + 1, parameter.length())
                                            : SharedString();
    }

    page << "        <tr><td>" << htmlEscape(name.view()) << "</td><td><input type=text name='"
         << htmlEscape(name.view()) << "' value='" << htmlEscape(value.view()) << "'></td>";
    if (value.length() != 0) {
        std::int32_t extracted = value.toInt();
        addToRunningTotal(extracted);
        page << "<td><i>" << runningTotal << "</i></td><td><small>(Extracted " << extracted
             << " from parameter)</small></td></tr>";
    }
    page << '\n';
    return name + value;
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
