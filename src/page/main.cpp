#include "common/Confinement.h"
#include "common/Environment.h"
#include "common/PageStream.h"
#include "common/RequestBody.h"
#include "page/Response.h"

#include <cstdio>

// One request: the page for this process's environment on standard output.
// Exit status 0 when all of it was written; nothing ever goes to standard
// error, not even when writing fails or memory runs out.
int main() {
#ifdef QUILLORAND_SECCOMP
    // First of all, before any input is read. Unconfined, the page is still
    // written: failing to confine is not a reason to refuse a request.
    static_cast<void>(confineProcess());
#endif
    ProcessEnvironment environment;
    // The body is read first, so that the host has delivered it whole
    // before the page comes back; what it holds changes nothing.
    if (auto length = contentLength(environment.lookup("CONTENT_LENGTH")))
        discardRequestBody(stdin, *length);
    // Static, not on the stack: the stream holds the 64 KiB page buffer,
    // which stack-clash protection would probe page by page at every start.
    static PageStream page(stdout);
    return writeResponse(page, environment);
}
