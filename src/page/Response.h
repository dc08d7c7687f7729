#pragma once

#include "common/Environment.h"
#include "common/PageStream.h"

// Exit statuses of one request.
enum ResponseStatus : int {
    responseWritten = 0,
    writeFailed = 1,
    outOfMemory = 2,
    // Before anything is read: the process could not be given the
    // protections it is built with (confinement refused, a descriptor that
    // may be open, the relocated data left writable, too little stack).
    // Nothing is written.
    notProtected = 2,
};

// Writes the response for `environment`, the whole page or, for a HEAD
// request, its header block alone, and finishes the stream. Reports
// instead of raising: a failed write or memory running out ends the page
// where it is, says so in the status, and writes nothing anywhere else.
// (Where the program is built without exceptions, running out of memory
// ends the process with outOfMemory's status from operator new itself.)
[[nodiscard]] ResponseStatus writeResponse(PageStream& page, const Environment& environment);
