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

// The kernel's ceiling on descriptor numbers (fs.nr_open), which no limit
// a process sets can pass; where /proc is not there to say, the kernel's
// default.
rlim_t descriptorCeiling() noexcept {
    constexpr rlim_t kernelDefault = 1u << 20;
    const int file = open("/proc/sys/fs/nr_open", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return kernelDefault;
    char text[24];
    const ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    rlim_t ceiling = 0;
    for (ssize_t at = 0; at < got && text[at] >= '0' && text[at] <= '9'; ++at)
        ceiling = ceiling * 10 + static_cast<rlim_t>(text[at] - '0');
    // Lowered, it may hide descriptors opened before: never below the default.
    return ceiling > kernelDefault ? ceiling : kernelDefault;
}

} // namespace

bool closeEveryNumberBelow(int first, unsigned long end, unsigned long walkBound) noexcept {
    // A number past the walk is not reached, and may be open.
    bool allClosed = end <= walkBound;
    const unsigned long last = end < walkBound ? end : walkBound;
    for (unsigned long descriptor = static_cast<unsigned long>(first); descriptor < last;
         ++descriptor)
        if (close(static_cast<int>(descriptor)) != 0 && errno != EBADF)
            allClosed = false;
    return allClosed;
}

namespace {

// Without /proc's list: every number a descriptor may have. A limit lowered
// after a descriptor was opened leaves it above the limit, so the walk goes
// up to the kernel's ceiling, past any limit; a hard limit above that
// ceiling (set before the ceiling was lowered) counts too.
bool closeEveryPossibleNumberFrom(int first) noexcept {
    rlim_t end = descriptorCeiling();
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max > end)
        end = limit.rlim_max;
    return closeEveryNumberBelow(first, end, descriptorWalkBound);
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
    return closeEveryPossibleNumberFrom(first);
}

#else

bool closeDescriptorsFrom(int) noexcept {
    return false;
}

bool closeEveryNumberBelow(int, unsigned long, unsigned long) noexcept {
    return false;
}

#endif
