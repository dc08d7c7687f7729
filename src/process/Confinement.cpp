#include "process/Confinement.h"

#include <cstdlib>

#if defined(__linux__)

#include "process/SystemCallFilter.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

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
// the process has, as /proc lists them, whatever its limits say. The list
// is read again until a pass finds nothing more to close, as closing while
// reading may move entries.
bool closeListedDescriptorsFrom(int first) noexcept {
    int directory = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return false;
    bool listed = true;
    for (bool closedAny = true; closedAny && listed;) {
        closedAny = false;
        if (lseek(directory, 0, SEEK_SET) != 0) {
            listed = false;
            break;
        }
        alignas(dirent64) char entries[1024];
        ssize_t got;
        while ((got = getdents64(directory, entries, sizeof entries)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                const int descriptor = descriptorNamed(entry->d_name);
                if (descriptor >= first && descriptor != directory) {
                    close(descriptor);
                    closedAny = true;
                }
            }
        }
        listed = got == 0;
    }
    close(directory);
    return listed;
}

// Strict mode allows reads and writes on any open descriptor: only the
// request's two may stay open. Descriptor 2 goes too, as nothing is ever
// written to standard error.
bool closeDescriptorsAboveOutput() noexcept {
    if (syscall(__NR_close_range, 2u, ~0u, 0u) == 0)
        return true;
    return closeListedDescriptorsFrom(2);
}

} // namespace

Confinement confineProcess() noexcept {
    if (!closeDescriptorsAboveOutput())
        return Confinement::failed;
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT, 0, 0, 0) == 0)
        return Confinement::confined;
    if (errno != EINVAL)
        return Confinement::failed;
    // The kernel refuses strict mode to a process that already has a filter
    // (a container's, a service manager's), and a kernel built without
    // seccomp refuses both the mode and the question.
    const int mode = prctl(PR_GET_SECCOMP, 0, 0, 0, 0);
    if (mode == SECCOMP_MODE_FILTER)
        return installStrictFilter() ? Confinement::confined : Confinement::failed;
    // Seccomp answers, but not for strict mode: an emulator such as
    // qemu-user, which keeps the calls it needs for itself.
    if (mode == 0)
        return Confinement::notOffered;
    return mode == -1 && errno == EINVAL ? Confinement::notOffered : Confinement::failed;
}

void endConfinedProcess(int status) noexcept {
    // exit() would end in exit_group; the process has a single thread, so
    // ending it ends the process.
    for (;;)
        syscall(__NR_exit, status);
}

#else

Confinement confineProcess() noexcept {
    return Confinement::notOffered;
}

void endConfinedProcess(int status) noexcept {
    std::exit(status);
}

#endif
