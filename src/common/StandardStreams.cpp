#include "common/StandardStreams.h"

#ifdef _WIN32

void prepareStandardStreams() noexcept {}

#else

#include <csignal>

#include <fcntl.h>

void prepareStandardStreams() noexcept {
    std::signal(SIGPIPE, SIG_IGN);
    // The flag belongs to the open file the host shares with the program;
    // it is only cleared when set, so a blocking output is left untouched.
    int flags = fcntl(1, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK) != 0)
        fcntl(1, F_SETFL, flags & ~O_NONBLOCK);
}

#endif
