#include "params/QueryParameters.h"

namespace {

const SharedString& separator() {
    static const SharedString ampersand("&");
    return ampersand;
}

} // namespace

QueryParameters::QueryParameters(const SharedString& query) : query_(query.replaced('+', ' ')) {}

bool QueryParameters::next(SharedString& parameter) {
    if (done_)
        return false;
    // 64-bit positions: one past the end of a query of the largest length
    // still has to be representable.
    const std::int64_t length = query_.length();
    std::int64_t end = 0;
    if (start_ <= length)
        end = query_.find(separator(), static_cast<std::int32_t>(start_));
    if (end == 0) {
        end = length + 1;
        done_ = true;
    }
    // substring pulls a start past the end back onto the last character, so an
    // empty parameter (at the end, or between two separators) is built directly.
    parameter = end > start_ ? query_.substring(static_cast<std::int32_t>(start_),
                                                static_cast<std::int32_t>(end - 1))
                             : SharedString();
    start_ = end + 1;
    return true;
}
