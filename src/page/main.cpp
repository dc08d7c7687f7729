#include "common/Environment.h"
#include "common/PageStream.h"
#include "page/PageWriter.h"

#include <cstdio>

// One request: the page for this process's environment on standard output.
// Exit status 0 when all of it was written; nothing ever goes to standard
// error, not even when writing fails or memory runs out.
int main() {
    try {
        PageStream page(stdout);
        writePage(page, ProcessEnvironment());
        return page.finish() ? 0 : 1;
    } catch (...) {
        return 2;
    }
}
