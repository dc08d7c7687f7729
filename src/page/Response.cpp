#include "page/Response.h"

#include "page/PageWriter.h"

#include <cstring>
#include <new>

namespace {

// A HEAD request asks for the headers alone, and a CGI program must not send
// a body for it. Methods are case-sensitive: "head" is some other method.
bool asksForHeadersOnly(const Environment& environment) {
    const char* method = environment.lookup("REQUEST_METHOD");
    return method != nullptr && std::strcmp(method, "HEAD") == 0;
}

} // namespace

ResponseStatus writeResponse(PageStream& page, const Environment& environment) {
#if defined(__cpp_exceptions)
    try {
#endif
        if (asksForHeadersOnly(environment))
            writeHeaderBlock(page);
        else
            writePage(page, environment);
        // A page collected in memory still allocates while it is finished.
        return page.finish() ? responseWritten : writeFailed;
#if defined(__cpp_exceptions)
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    }
#endif
    // Built without exceptions, the program's operator new ends a request
    // that runs out of memory itself, with the same status.
}
