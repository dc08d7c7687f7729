#include "process/StandardStreams.h"

#ifdef _WIN32

void prepareStandardStreams() noexcept {}

#else

#include <csignal>

#include <fcntl.h>

namespace {

// The flag belongs to the open file the host shares with the program; it is
// only cleared when set, so a blocking descriptor is left untouched.
void makeBlocking(int descriptor) noexcept {
    int flags = fcntl(descriptor, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK) != 0)
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

} // namespace

void prepareStandardStreams() noexcept {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    makeBlocking(0);
    makeBlocking(1);
}

#endif
