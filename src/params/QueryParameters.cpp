#include "params/QueryParameters.h"

namespace {

const SharedString& separator() {
    static const SharedString ampersand("&");
    return ampersand;
}

} // namespace

QueryParameters::QueryParameters(const SharedString& query) : query_(query.replaced('+', ' ')) {}

bool QueryParameters::next(SharedString& parameter) {
    std::int32_t length = query_.length();
    if (start_ > length + 1)
        return false;
    std::int32_t end = query_.find(separator(), start_);
    if (end == 0)
        end = length + 1;
    // substring pulls a start past the end back onto the last character, so an
    // empty parameter (at the end, or between two separators) is built directly.
    parameter = end > start_ ? query_.substring(start_, end - 1) : SharedString();
    start_ = end + 1;
    return true;
}
