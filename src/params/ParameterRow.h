#pragma once

#include "common/PageStream.h"
#include "text/SharedString.h"

#include <cstdint>

// Writes the table row of one query parameter, `parameter` being its text
// between separators with "+" already a space. The name is the text before
// the first "=" and the value the text after it; without "=" the name is empty
// and the whole text is the value. A non-empty value is read as an integer
// (0 without leading digits), added to runningTotal, and the row shows the new
// subtotal; a row with an empty value ends after its field, with no subtotal.
//
// Returns the name followed by the value: empty when both are.
SharedString writeParameterRow(PageStream& page, const SharedString& parameter);

// Sets runningTotal to 0 and writes one row for every parameter of `query`, in
// order, empty ones included. Returns the number for the form's new field: one
// more than the count of parameters with a name or a value.
std::int32_t writeParameterRows(PageStream& page, const SharedString& query);
