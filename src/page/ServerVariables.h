#pragma once

#include "common/Environment.h"
#include "common/PageStream.h"

#include <cstddef>

// One row of the server-variable table: the variable looked up, the text
// written before its value, and the text that closes the row.
struct ServerVariable {
    const char* name;
    const char* rowText;
    const char* rowEnd = "</b></td></tr>\n";
};

inline constexpr std::size_t serverVariableCount = 26;
extern const ServerVariable serverVariables[serverVariableCount];

// Written in place of the value of a variable that is not set.
inline constexpr const char* missingValueMarker = "<i><font color=red>&lt;Not Known&gt;</font></i>";

// The section listing the server variables, each looked up when its row is
// written: the value escaped, nothing for a variable set to nothing, or the
// missing-value marker for one that is not set.
void writeServerVariables(PageStream& page, const Environment& environment);
