#include "process/Confinement.h"

#include "process/ConfinedChild.h"

#include <gtest/gtest.h>

#if defined(__linux__)

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace confined_child;
using ConfinedProcess = ConfinedProcessTest;

// The two confinements: strict mode in a plain process, which the kernel
// ends with SIGKILL at a forbidden call, and the program's own filter on a
// container's, which ends it with SIGSYS.
struct Mode {
    const char* name;
    void (*before)();
    int killedBy;
};
const Mode modes[] = {
    {"strict mode", noOuterFilter, SIGKILL},
    {"stacked filter", [] { installOuterFilter(); }, SIGSYS},
};

TEST_F(ConfinedProcess, IsInPlaceWhereTheKernelOffersIt) {
    const Observation plain = observeConfinedChild(noOuterFilter);
    EXPECT_STREQ(nameOf(plain.outcomeStatus), "confined");
    EXPECT_EQ(plain.seccomp, "1");
    EXPECT_TRUE(killedBy(plain.waitStatus, SIGKILL)) << "wait status " << plain.waitStatus;
    // Under an outer filter: the outer filter and the program's own.
    const Observation stacked = observeConfinedChild([] { installOuterFilter(); });
    EXPECT_STREQ(nameOf(stacked.outcomeStatus), "confined");
    EXPECT_EQ(stacked.seccomp, "2");
    EXPECT_EQ(stacked.filters, "2");
    EXPECT_TRUE(killedBy(stacked.waitStatus, SIGSYS)) << "wait status " << stacked.waitStatus;
}

TEST_F(ConfinedProcess, TheCallsThePageNeedsStillWork) {
    for (const Mode& mode : modes) {
        int status = statusOfConfinedChild(
            [] {
                char byte = 0;
                if (syscall(__NR_write, 1, &byte, 0) != 0 || syscall(__NR_read, 0, &byte, 0) < 0)
                    endConfinedProcess(1);
                endConfinedProcess(7);
            },
            mode.before);
        EXPECT_TRUE(exitedWith(status, 7)) << mode.name << ": wait status " << status;
    }
}

TEST_F(ConfinedProcess, EveryOtherCallKillsTheProcess) {
    static const pid_t self = getpid();
    const struct {
        const char* name;
        std::function<void()> call;
    } calls[] = {
        // Files
        {"openat", [] { syscall(__NR_openat, AT_FDCWD, "/dev/null", O_RDONLY); }},
        {"close", [] { syscall(__NR_close, 0); }},
        {"dup", [] { syscall(__NR_dup, 1); }},
        {"unlinkat", [] { syscall(__NR_unlinkat, AT_FDCWD, "no such file here", 0); }},
        {"fchmod", [] { syscall(__NR_fchmod, 1, 0600); }},
        // Processes
        {"getpid", [] { syscall(__NR_getpid); }},
        {"kill", [] { syscall(__NR_kill, self, 0); }},
        {"exit_group", [] { syscall(__NR_exit_group, 0); }},
        {"sched_yield", [] { syscall(__NR_sched_yield); }},
        // Memory
        {"mmap",
         [] {
             syscall(__NR_mmap, nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
         }},
        {"brk", [] { syscall(__NR_brk, nullptr); }},
        {"munmap", [] { syscall(__NR_munmap, nullptr, 0); }},
        {"mprotect", [] { syscall(__NR_mprotect, nullptr, 0, PROT_READ); }},
        // Sockets
        {"socket", [] { syscall(__NR_socket, AF_UNIX, SOCK_STREAM, 0); }},
        // Seccomp itself: no filter may be taken off or loosened.
        {"prctl", [] { syscall(__NR_prctl, PR_GET_SECCOMP, 0, 0, 0, 0); }},
    };
    for (const Mode& mode : modes)
        for (const auto& call : calls) {
            int status = statusOfConfinedChild(call.call, mode.before);
            EXPECT_TRUE(killedBy(status, mode.killedBy))
                << call.name << " under " << mode.name << ": wait status " << status;
        }
}

#if defined(__x86_64__)
TEST_F(ConfinedProcess, ThirtyTwoBitCallsAreHeldToTheirOwnTable) {
    // The 32-bit entry has other numbers: those of 64-bit calls the
    // confinement allows are others there (15, rt_sigreturn here, is chmod;
    // 60, exit, is umask; 0, read, is restart_syscall). Strict mode holds
    // the 32-bit calls to their own read, write and exit, and the program's
    // filter refuses every call of another architecture. 6 is close there.
    const struct {
        const char* name;
        long number;
    } calls[] = {{"chmod", 15}, {"umask", 60}, {"restart_syscall", 0}, {"close", 6}};
    for (const auto& call : calls) {
        const long number = call.number;
        const auto through32BitEntry = [number] {
            long result = number;
            asm volatile("int $0x80" : "+a"(result) : "b"(0), "c"(0) : "memory");
        };
        for (const Mode& mode : modes) {
            int status = statusOfConfinedChild(through32BitEntry, mode.before);
            if (killedBy(status, SIGSEGV))
                GTEST_SKIP() << "this kernel runs no 32-bit calls";
            EXPECT_TRUE(killedBy(status, mode.killedBy))
                << call.name << " (" << number << ") under " << mode.name << ": wait status "
                << status;
        }
    }
}
#endif

// What the program does when a way to confine itself is refused: it takes
// the next (the seccomp call where prctl is refused), goes on unconfined only
// where seccomp is plainly missing, and calls anything else a failure. Each
// is seen from outside: the filters the kernel shows, and whether a
// forbidden call then ends the process.
TEST_F(ConfinedProcess, ARefusalIsMetByTheNextWayOrClassed) {
    const struct {
        const char* name;
        std::vector<Refusal> refusals;
        const char* outcome;
        const char* filters; // the outer one, and the program's if it got one
    } cases[] = {
        {"nothing refused", {}, "confined", "2"},
        {"prctl refused", {{__NR_prctl, EPERM}}, "confined", "2"},
        {"prctl answers EINVAL", {{__NR_prctl, EINVAL}}, "confined", "2"},
        {"no seccomp call (older kernel)", {{__NR_seccomp, ENOSYS}}, "confined", "2"},
        {"both refused", {{__NR_prctl, EPERM}, {__NR_seccomp, EPERM}}, "failed", "1"},
        {"prctl missing, seccomp refused",
         {{__NR_prctl, EINVAL}, {__NR_seccomp, EACCES}},
         "failed",
         "1"},
        {"seccomp missing, prctl refused",
         {{__NR_seccomp, ENOSYS}, {__NR_prctl, EACCES}},
         "failed",
         "1"},
        // As a kernel built without seccomp answers, or an emulator such as
        // qemu-user: the page goes out unconfined.
        {"seccomp missing", {{__NR_prctl, EINVAL}, {__NR_seccomp, ENOSYS}}, "not offered", "1"},
        {"seccomp missing, its mode unknown",
         {{__NR_prctl, EINVAL, PR_SET_SECCOMP},
          {__NR_prctl, ENOSYS, PR_GET_SECCOMP},
          {__NR_seccomp, ENOSYS}},
         "not offered",
         "1"},
        // Every way answers as a kernel without seccomp would, but the
        // process's mode says it runs under a filter: a refusal.
        {"seccomp missing, yet a filter in place",
         {{__NR_prctl, EINVAL, PR_SET_SECCOMP}, {__NR_seccomp, ENOSYS}},
         "failed",
         "1"},
        {"seccomp missing, its mode refused",
         {{__NR_prctl, EINVAL, PR_SET_SECCOMP},
          {__NR_prctl, EPERM, PR_GET_SECCOMP},
          {__NR_seccomp, ENOSYS}},
         "failed",
         "1"},
        // Strict mode answered as missing, the filter refused: the refusal
        // is what counts, whichever way of adding a filter gave it.
        {"the filter refused by the seccomp call",
         {{__NR_prctl, EINVAL},
          {__NR_seccomp, ENOSYS, SECCOMP_SET_MODE_STRICT},
          {__NR_seccomp, EACCES, SECCOMP_SET_MODE_FILTER}},
         "failed",
         "1"},
        {"strict mode refused otherwise",
         {{__NR_prctl, EACCES, PR_SET_SECCOMP}, {__NR_seccomp, EACCES}},
         "failed",
         "1"},
    };
    for (const auto& c : cases) {
        const Observation seen = observeConfinedChild([&c] { installOuterFilter(c.refusals); });
        EXPECT_STREQ(nameOf(seen.outcomeStatus), c.outcome) << c.name;
        EXPECT_EQ(seen.filters, c.filters) << c.name;
        if (std::string(c.filters) == "2")
            EXPECT_TRUE(killedBy(seen.waitStatus, SIGSYS))
                << c.name << ": wait status " << seen.waitStatus;
        else
            EXPECT_TRUE(exitedWith(seen.waitStatus, 0))
                << c.name << ": wait status " << seen.waitStatus;
    }
}

// A service manager running as root may install its filter without the
// no-new-privileges bit and then start the program as another user, who may
// not install a filter without it: the program sets the bit itself.
TEST_F(ConfinedProcess, AsRootAFilterWithoutTheBitThenAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to install a filter without the bit and change user";
    const Observation seen = observeConfinedChild([] {
        installOuterFilter({}, false);
        if (syscall(__NR_setgroups, 0, nullptr) != 0 || syscall(__NR_setgid, 65534) != 0 ||
            syscall(__NR_setuid, 65534) != 0)
            syscall(__NR_exit_group, setupFailed);
    });
    EXPECT_STREQ(nameOf(seen.outcomeStatus), "confined");
    EXPECT_EQ(seen.filters, "2");
    EXPECT_TRUE(killedBy(seen.waitStatus, SIGSYS)) << "wait status " << seen.waitStatus;
}

} // namespace

#endif
