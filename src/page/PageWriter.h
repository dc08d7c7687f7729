#pragma once

#include "common/Environment.h"
#include "common/PageStream.h"

// The response's header block: its one header and the empty line after it.
void writeHeaderBlock(PageStream& page);

// The whole response for the request in `environment`, header block first,
// ending with "</html>". Resets runningTotal.
void writePage(PageStream& page, const Environment& environment);
