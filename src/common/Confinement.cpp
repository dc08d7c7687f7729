#include "common/Confinement.h"

#include <cstdlib>

#if defined(__linux__)

#include <cerrno>

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Strict mode allows reads and writes on any open descriptor: only the
// request's two may stay open. Descriptor 2 goes too, as nothing is ever
// written to standard error.
bool closeDescriptorsAboveOutput() noexcept {
    if (syscall(__NR_close_range, 2u, ~0u, 0u) == 0)
        return true;
    if (errno != ENOSYS)
        return false;
    // Kernels before 5.9: one by one, up to the largest descriptor the
    // process could have been given (capped at the kernel's default limit).
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    constexpr rlim_t kernelDefaultLimit = 1u << 20;
    rlim_t last = limit.rlim_max < kernelDefaultLimit ? limit.rlim_max : kernelDefaultLimit;
    for (rlim_t descriptor = 2; descriptor < last; ++descriptor)
        close(static_cast<int>(descriptor));
    return true;
}

} // namespace

Confinement confineProcess() noexcept {
    // A request that runs out of memory throws std::bad_alloc, whose object
    // the C++ runtime takes from malloc: have malloc's heap set up now, so
    // that a small block needs no system call later.
    std::free(std::malloc(256));
    if (!closeDescriptorsAboveOutput())
        return Confinement::failed;
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT, 0, 0, 0) == 0)
        return Confinement::confined;
    return errno == EINVAL ? Confinement::notOffered : Confinement::failed;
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
