#include "process/Confinement.h"

#include <cstdlib>

#if defined(__linux__)

#include "process/DescriptorClosing.h"
#include "process/SystemCallFilter.h"

#include <cerrno>

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Whether an answer means that seccomp is not there at all: a kernel built
// without it answers EINVAL to the mode and ENOSYS to the call, and so does
// an emulator such as qemu-user, which keeps the calls it needs for itself.
bool meansNoSeccomp(int error) noexcept {
    return error == EINVAL || error == ENOSYS;
}

enum class Installed {
    yes,
    notOffered,
    refused,
};

// Strict mode, or under a filter the kernel refuses it, the program's own
// filter stacked on the outer one; through prctl or, where a filter refuses
// prctl, the seccomp call itself.
Installed installConfinement() noexcept {
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT, 0, 0, 0) == 0)
        return Installed::yes;
    bool noSeccomp = meansNoSeccomp(errno);
#ifdef __NR_seccomp
    if (syscall(__NR_seccomp, SECCOMP_SET_MODE_STRICT, 0u, nullptr) == 0)
        return Installed::yes;
    noSeccomp = noSeccomp && meansNoSeccomp(errno);
#endif
    // The kernel refuses strict mode to a process that already has a filter
    // (a container's, a service manager's): the program adds its own.
    int error = 0;
    if (installStrictFilter(error))
        return Installed::yes;
    noSeccomp = noSeccomp && meansNoSeccomp(error);
    if (!noSeccomp)
        return Installed::refused;
    // Every way answered as if seccomp were missing; but a process that
    // already runs under a filter has it, and the refusal is a fault.
    const int mode = prctl(PR_GET_SECCOMP, 0, 0, 0, 0);
    if (mode == 0 || (mode == -1 && meansNoSeccomp(errno)))
        return Installed::notOffered;
    return Installed::refused;
}

} // namespace

Confinement confineProcess() noexcept {
    // Strict mode allows reads and writes on any open descriptor: only the
    // request's two may stay open. Descriptor 2 goes too, as nothing is ever
    // written to standard error. Whatever is left open, the confinement
    // itself is still put in place.
    const bool closed = closeDescriptorsFrom(2);
    switch (installConfinement()) {
    case Installed::yes:
        return closed ? Confinement::confined : Confinement::failed;
    case Installed::notOffered:
        return closed ? Confinement::notOffered : Confinement::failed;
    case Installed::refused:
        break;
    }
    return Confinement::failed;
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
