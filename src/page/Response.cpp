#include "page/Response.h"

#include "page/PageWriter.h"

#include <new>

ResponseStatus writeResponse(PageStream& page, const Environment& environment) {
    try {
        writePage(page, environment);
        // A page collected in memory still allocates while it is finished.
        return page.finish() ? responseWritten : writeFailed;
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    }
}
