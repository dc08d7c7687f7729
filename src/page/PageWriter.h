#pragma once

#include "common/Environment.h"
#include "common/PageStream.h"

// The whole response for the request in `environment`, header block first,
// ending with "</html>". Resets runningTotal.
void writePage(PageStream& page, const Environment& environment);
