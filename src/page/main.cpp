#include "common/Environment.h"
#include "common/PageStream.h"
#include "page/Response.h"
#include "process/Confinement.h"
#include "process/ReadOnlyRelocations.h"
#include "process/RequestBody.h"
#include "process/StackRoom.h"
#include "process/StandardStreams.h"

#ifdef QUILLORAND_REQUEST_MEMORY
#include "process/RequestMemory.h"
#endif

#include <cstdio>
#include <new>

#ifndef _WIN32
#include <unistd.h>
#endif

// One request: the page for this process's environment on standard output.
// Exit status 0 when all of it was written; nothing ever goes to standard
// error, not even when writing fails, memory runs out or the process could
// not be protected as it is built to be.
int main() {
    // Asked first: a stack too small for the page would end the process by
    // a signal midway, and a status says more to the host.
    if (!stackCanGrowBy(pageStackBytes))
        endConfinedProcess(notProtected);
    prepareStandardStreams();
    if (!protectRelocatedData())
        endConfinedProcess(notProtected);
#ifdef QUILLORAND_REQUEST_MEMORY
    // The page stream's 64 KiB buffer comes from the request's memory, not
    // the zero-filled data: a start under a small data limit needs no more
    // room than a C program's.
    void* pageRoom = reserveRequestMemory(sizeof(PageStream));
    if (pageRoom == nullptr)
        endConfinedProcess(outOfMemory);
#endif
#ifdef QUILLORAND_SECCOMP
    // First of all, before any input is read. Where the kernel offers no
    // seccomp (an emulator), the page is still written unconfined; any
    // other failure answers nothing.
    const Confinement confinement = confineProcess();
    if (confinement == Confinement::failed)
        endConfinedProcess(notProtected);
    const bool confined = confinement == Confinement::confined;
#endif
    ProcessEnvironment environment;
    // The body is read first, so that the host has delivered it whole
    // before the page comes back; what it holds changes nothing.
    if (auto length = requestBodyLength(environment.lookup("CONTENT_LENGTH"),
                                        environment.lookup("HTTP_TRANSFER_ENCODING"))) {
#ifdef QUILLORAND_REQUEST_MEMORY
        // Into the page stream's room, not yet built: off the stack.
        discardRequestBody(stdin, *length, static_cast<char*>(pageRoom), sizeof(PageStream));
#else
        discardRequestBody(stdin, *length);
#endif
    }
#ifdef _WIN32
    // Through the C stream, whose text mode writes the page's line ends.
    static PageStream page(stdout);
#elif defined(QUILLORAND_REQUEST_MEMORY)
    // Not on the stack: the stream holds the 64 KiB page buffer, which
    // stack-clash protection would probe page by page at every start.
    PageStream& page = *new (pageRoom) PageStream(STDOUT_FILENO);
#else
    static PageStream page(STDOUT_FILENO);
#endif
    const int status = writeResponse(page, environment);
#ifdef QUILLORAND_SECCOMP
    // writeResponse has written out the whole page: nothing is left for
    // exit's flushing to do.
    if (confined)
        endConfinedProcess(status);
#endif
    return status;
}
