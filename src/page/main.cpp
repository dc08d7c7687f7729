#include "common/Environment.h"
#include "common/PageStream.h"
#include "page/Response.h"

#include <cstdio>

// One request: the page for this process's environment on standard output.
// Exit status 0 when all of it was written; nothing ever goes to standard
// error, not even when writing fails or memory runs out.
int main() {
    PageStream page(stdout);
    return writeResponse(page, ProcessEnvironment());
}
