#pragma once

#include "text/SharedString.h"

#include <cstdint>

// The parameters of a query string, one after the other in a single pass: the
// texts between "&" separators and the ends of the query, with every "+"
// already turned into a space. An encoded separator (%26) separates nothing.
// An empty query still has one parameter, the empty one.
class QueryParameters {
public:
    explicit QueryParameters(const SharedString& query);

    // Sets `parameter` to the next parameter's text; false when none is left.
    bool next(SharedString& parameter);

private:
    SharedString query_;
    // Where the next parameter starts.
    std::int64_t start_ = 1;
    bool done_ = false;
};
