#include "process/SystemCallFilter.h"

#include <cerrno>

#if defined(__linux__)

#include <array>
#include <cstddef>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The calls a confined process still makes: those strict mode allows.
constexpr unsigned allowedCalls[] = {
    __NR_read,      __NR_write, __NR_exit, __NR_rt_sigreturn,
#ifdef __NR_sigreturn
    __NR_sigreturn,
#endif
};

// The architecture the numbers above belong to: a call made through another
// one (a 32-bit call on a 64-bit kernel) has other numbers, and is refused.
#if defined(__x86_64__) && !defined(__ILP32__)
#define QUILLORAND_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define QUILLORAND_AUDIT_ARCH AUDIT_ARCH_I386
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
#define QUILLORAND_AUDIT_ARCH AUDIT_ARCH_AARCH64
#elif defined(__arm__) && !defined(__ARMEB__)
#define QUILLORAND_AUDIT_ARCH AUDIT_ARCH_ARM
#elif defined(__riscv) && __riscv_xlen == 64
#define QUILLORAND_AUDIT_ARCH AUDIT_ARCH_RISCV64
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QUILLORAND_AUDIT_ARCH AUDIT_ARCH_PPC64LE
#elif defined(__s390x__)
#define QUILLORAND_AUDIT_ARCH AUDIT_ARCH_S390X
#elif defined(__mips__) && _MIPS_SIM == _ABI64 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QUILLORAND_AUDIT_ARCH AUDIT_ARCH_MIPSEL64
#elif defined(__mips__) && _MIPS_SIM == _ABIO32 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QUILLORAND_AUDIT_ARCH AUDIT_ARCH_MIPSEL
#else
// Never a build that would confine nothing under a container's filter.
#error "the system call filter does not know this processor's audit architecture"
#endif

// The build names the architecture it means from its own data: a row that
// differs from the compiler's target fails here, not in a filter that would
// kill the process at its first call.
#ifdef QUILLORAND_DATA_AUDIT_ARCH
static_assert(QUILLORAND_AUDIT_ARCH == QUILLORAND_DATA_AUDIT_ARCH,
              "tests/cross/architectures.txt names another audit architecture");
#endif

constexpr sock_filter statement(unsigned short code, unsigned value) {
    return sock_filter{code, 0, 0, value};
}

// The filter, written out from the list: the architecture checked, then one
// pair a call (equal: allow; not equal: on to the next pair), then the kill.
// Every jump skips at most one instruction, so no offset is ever counted.
constexpr std::size_t filterLength = 4 + 2 * std::size(allowedCalls) + 1;

constexpr std::array<sock_filter, filterLength> strictFilter() {
    std::array<sock_filter, filterLength> program{};
    std::size_t at = 0;
    program[at++] = statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    program[at++] = sock_filter{BPF_JMP | BPF_JEQ | BPF_K, 1, 0, QUILLORAND_AUDIT_ARCH};
    program[at++] = statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    program[at++] = statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    for (unsigned call : allowedCalls) {
        program[at++] = sock_filter{BPF_JMP | BPF_JEQ | BPF_K, 0, 1, call};
        program[at++] = statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    }
    program[at++] = statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    return program;
}

// Read-only data: the kernel copies it when the filter is installed.
constexpr std::array<sock_filter, filterLength> filter = strictFilter();

} // namespace

bool installStrictFilter(int& error) noexcept {
    // Without the no-new-privileges bit only a privileged process may add a
    // filter; the program never starts another, so the bit costs nothing.
    // Where a filter refuses prctl the bit may already be set, or the
    // process privileged: the filter is still tried.
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    sock_fprog program{static_cast<unsigned short>(filter.size()),
                       const_cast<sock_filter*>(filter.data())};
    int callError = ENOSYS;
#ifdef __NR_seccomp
    if (syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0u, &program) == 0)
        return true;
    callError = errno;
#endif
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0)
        return true;
    // The more telling of the two answers: one other than "not offered".
    error = callError != ENOSYS && callError != EINVAL ? callError : errno;
    return false;
}

#else

bool installStrictFilter(int& error) noexcept {
    error = EINVAL;
    return false;
}

#endif
