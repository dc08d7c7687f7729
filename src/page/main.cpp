#include "common/Environment.h"
#include "common/PageStream.h"
#include "page/Response.h"
#include "process/Confinement.h"
#include "process/RequestBody.h"
#include "process/StandardStreams.h"

#ifdef QUILLORAND_REQUEST_MEMORY
#include "process/RequestMemory.h"
#endif

#include <cstdio>

// One request: the page for this process's environment on standard output.
// Exit status 0 when all of it was written; nothing ever goes to standard
// error, not even when writing fails or memory runs out.
int main() {
    prepareStandardStreams();
#ifdef QUILLORAND_REQUEST_MEMORY
    reserveRequestMemory();
#endif
#ifdef QUILLORAND_SECCOMP
    // First of all, before any input is read. Unconfined, the page is still
    // written: failing to confine is not a reason to refuse a request.
    const bool confined = confineProcess() == Confinement::confined;
#endif
    ProcessEnvironment environment;
    // The body is read first, so that the host has delivered it whole
    // before the page comes back; what it holds changes nothing.
    if (auto length = requestBodyLength(environment.lookup("CONTENT_LENGTH"),
                                        environment.lookup("HTTP_TRANSFER_ENCODING")))
        discardRequestBody(stdin, *length);
    // Static, not on the stack: the stream holds the 64 KiB page buffer,
    // which stack-clash protection would probe page by page at every start.
    static PageStream page(stdout);
    const int status = writeResponse(page, environment);
#ifdef QUILLORAND_SECCOMP
    // writeResponse has written out the whole page: nothing is left for
    // exit's flushing to do.
    if (confined)
        endConfinedProcess(status);
#endif
    return status;
}
