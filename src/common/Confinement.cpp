#include "common/Confinement.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))

#include <cstddef>
#include <iterator>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr unsigned thisArchitecture = AUDIT_ARCH_X86_64;
#else
constexpr unsigned thisArchitecture = AUDIT_ARCH_AARCH64;
#endif

constexpr unsigned offsetOfNumber = offsetof(seccomp_data, nr);
constexpr unsigned offsetOfArchitecture = offsetof(seccomp_data, arch);
// The low 32 bits of an argument (little-endian on both architectures).
constexpr unsigned offsetOfArgument(unsigned n) {
    return static_cast<unsigned>(offsetof(seccomp_data, args)) + 8u * n;
}

constexpr sock_filter load(unsigned offset) {
    return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
}
constexpr sock_filter jumpIfEqual(unsigned value, unsigned char skipIfTrue,
                                  unsigned char skipIfFalse) {
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, skipIfTrue, skipIfFalse);
}
constexpr sock_filter returnWith(unsigned action) {
    return BPF_STMT(BPF_RET | BPF_K, action);
}
constexpr sock_filter allow = returnWith(SECCOMP_RET_ALLOW);
constexpr sock_filter kill = returnWith(SECCOMP_RET_KILL_PROCESS);

// Calls allowed whatever their arguments; the ones checked further follow.
// glibc's static start-up is over by main; what it still does at exit is
// to flush and end.
constexpr unsigned freeCalls[] = {
    __NR_brk, __NR_munmap, __NR_mremap, __NR_exit, __NR_exit_group, __NR_rt_sigreturn,
};

// clang-format off
constexpr sock_filter program[] = {
    // Another architecture's calls have other numbers: refuse them all.
    load(offsetOfArchitecture),
    jumpIfEqual(thisArchitecture, 1, 0),
    kill,
    load(offsetOfNumber),
#if defined(__x86_64__)
    // The x32 calls share the architecture but set this bit.
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
    kill,
#endif
    jumpIfEqual(freeCalls[0], 5, 0),
    jumpIfEqual(freeCalls[1], 4, 0),
    jumpIfEqual(freeCalls[2], 3, 0),
    jumpIfEqual(freeCalls[3], 2, 0),
    jumpIfEqual(freeCalls[4], 1, 0),
    jumpIfEqual(freeCalls[5], 0, 1),
    allow,
    // write to standard output only.
    jumpIfEqual(__NR_write, 0, 4),
    load(offsetOfArgument(0)),
    jumpIfEqual(1, 0, 1),
    allow,
    kill,
    // read from standard input only.
    jumpIfEqual(__NR_read, 0, 4),
    load(offsetOfArgument(0)),
    jumpIfEqual(0, 0, 1),
    allow,
    kill,
    // mmap for memory only: anonymous, never executable.
    jumpIfEqual(__NR_mmap, 0, 5),
    load(offsetOfArgument(3)),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, MAP_ANONYMOUS, 0, 3),
    load(offsetOfArgument(2)),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 1, 0),
    allow,
    // Anything else.
    kill,
};
// clang-format on

static_assert(std::size(freeCalls) == 6, "the jumps above count six free calls");

} // namespace

bool confineProcess() noexcept {
    // Without this a process may not install a filter unless privileged, and
    // it keeps any later exec from gaining rights.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    sock_fprog filter{};
    filter.len = static_cast<unsigned short>(std::size(program));
    filter.filter = const_cast<sock_filter*>(program);
    return syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

#else

bool confineProcess() noexcept {
    return false;
}

#endif
