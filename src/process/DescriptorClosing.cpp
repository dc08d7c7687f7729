#include "process/DescriptorClosing.h"

#if defined(__linux__)

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

enum class Listing {
    allClosed,
    someLeftOpen,
    notListed, // /proc/self/fd could not be opened or read
};

// A descriptor's number from its name in /proc/self/fd; -1 for "." and "..".
int descriptorNamed(const char* name) noexcept {
    int number = 0;
    for (const char* at = name; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9' || number > 100'000'000)
            return -1;
        number = number * 10 + (*at - '0');
    }
    return *name == '\0' ? -1 : number;
}

// Kernels before 5.9, or a filter that refuses close_range: the descriptors
// the process has, as /proc lists them, whatever its limits say. Closing
// while reading may move entries, so the list is read again until a pass
// finds none left; a close that fails leaves its descriptor listed, and
// after a few passes the rest counts as left open.
Listing closeListedDescriptorsFrom(int first) noexcept {
    // With the limit on descriptors at 3 every number is taken: the lowest
    // of those to close makes room for the directory's.
    close(first);
    int directory = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return Listing::notListed;
    constexpr int passes = 4;
    Listing result = Listing::someLeftOpen;
    for (int pass = 0; pass < passes && result == Listing::someLeftOpen; ++pass) {
        if (lseek(directory, 0, SEEK_SET) != 0) {
            result = Listing::notListed;
            break;
        }
        bool foundAny = false;
        alignas(dirent64) char entries[1024];
        long got;
        while ((got = syscall(__NR_getdents64, directory, entries, sizeof entries)) > 0) {
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                const int descriptor = descriptorNamed(entry->d_name);
                if (descriptor >= first && descriptor != directory) {
                    foundAny = true;
                    close(descriptor);
                }
            }
        }
        if (got != 0)
            result = Listing::notListed;
        else if (!foundAny)
            result = Listing::allClosed;
    }
    close(directory);
    return result;
}

// Without /proc: every number below the hard limit, which no descriptor
// opened under it can pass. Bounded by the kernel's default ceiling on the
// limit; past it the rest is unknown.
bool closeEveryNumberFrom(int first) noexcept {
    constexpr rlim_t ceiling = 1u << 20;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        limit.rlim_max = ceiling + 1;
    const rlim_t end = limit.rlim_max < ceiling ? limit.rlim_max : ceiling;
    bool allClosed = limit.rlim_max <= ceiling;
    for (rlim_t descriptor = static_cast<rlim_t>(first); descriptor < end; ++descriptor)
        if (close(static_cast<int>(descriptor)) != 0 && errno != EBADF)
            allClosed = false;
    return allClosed;
}

} // namespace

bool closeDescriptorsFrom(int first) noexcept {
    if (syscall(__NR_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0)
        return true;
    switch (closeListedDescriptorsFrom(first)) {
    case Listing::allClosed:
        return true;
    case Listing::someLeftOpen:
        return false;
    case Listing::notListed:
        break;
    }
    return closeEveryNumberFrom(first);
}

#else

bool closeDescriptorsFrom(int) noexcept {
    return false;
}

#endif
