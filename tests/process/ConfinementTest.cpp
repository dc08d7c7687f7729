#include "process/Confinement.h"

#include <gtest/gtest.h>

#if defined(__linux__)

#include <csignal>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int refusedByKernel = 98;
constexpr int confinementFailed = 99;

// Nothing before the program's confinement: a plain process.
void noOuterFilter() {}

// Runs `afterConfining` in a child that has confined itself, after
// `beforeConfining` (an outer filter, as a container installs one); the
// child makes raw system calls only, so that no library of the test's (a
// sanitizer's allocator, say) makes calls of its own. Gives the child's wait
// status.
template <typename Calls, typename Setup = void (*)()>
int statusOfConfinedChild(Calls afterConfining, Setup beforeConfining = noOuterFilter) {
    pid_t child = fork();
    if (child == 0) {
        beforeConfining();
        switch (confineProcess()) {
        case Confinement::confined:
            break;
        case Confinement::notOffered:
            syscall(__NR_exit_group, refusedByKernel);
            break;
        case Confinement::failed:
            syscall(__NR_exit_group, confinementFailed);
            break;
        }
        afterConfining();
        endConfinedProcess(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// An outer filter as a container runtime installs one: it allows every call
// but answers `call`, if given, with `error`. Unprivileged, as containers
// start their processes, so with the no-new-privileges bit.
void installOuterFilter(int call = -1, int error = 0) {
    sock_filter allowAll[] = {
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    sock_filter answerOne[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(seccomp_data, nr)},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, static_cast<unsigned>(call)},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    sock_fprog program = call < 0 ? sock_fprog{1, allowAll} : sock_fprog{4, answerOne};
    if (syscall(__NR_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(__NR_prctl, PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0)
        syscall(__NR_exit_group, 97);
}

bool exitedWith(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool killed(int status) {
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Whether this kernel offers seccomp's strict mode at all, asked in a child
// of its own without anything else of the program's: an emulator such as
// qemu-user refuses it, and the program then runs unconfined. Only then may
// the tests skip; the program's confinement failing otherwise is a fault.
bool strictModeIsOffered() {
    pid_t child = fork();
    if (child == 0) {
        if (syscall(__NR_prctl, PR_SET_SECCOMP, SECCOMP_MODE_STRICT, 0, 0, 0) != 0)
            syscall(__NR_exit_group, refusedByKernel);
        syscall(__NR_exit, 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return !exitedWith(status, refusedByKernel);
}

class ConfinedProcess : public testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the sanitizers' runtime makes system calls of its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        GTEST_SKIP() << "the sanitizers' runtime makes system calls of its own";
#endif
#endif
        if (!strictModeIsOffered())
            GTEST_SKIP() << "this system offers no seccomp";
    }
};

TEST_F(ConfinedProcess, IsInPlaceWhereTheKernelOffersIt) {
    int status = statusOfConfinedChild([] {});
    EXPECT_TRUE(exitedWith(status, 0)) << "wait status " << status;
}

TEST_F(ConfinedProcess, TheCallsThePageNeedsStillWork) {
    int status = statusOfConfinedChild([] {
        char byte = 0;
        if (syscall(__NR_write, 1, &byte, 0) != 0 || syscall(__NR_read, 0, &byte, 0) < 0)
            endConfinedProcess(1);
        endConfinedProcess(7);
    });
    EXPECT_TRUE(exitedWith(status, 7)) << "wait status " << status;
}

TEST_F(ConfinedProcess, OnlyStandardInputAndOutputAreLeftOpen) {
    // Open before confining, as descriptors a host leaks to the program are.
    int leaked = open("/dev/null", O_RDWR);
    ASSERT_GE(leaked, 3);
    int status = statusOfConfinedChild([leaked] {
        char byte = 0;
        if (syscall(__NR_read, leaked, &byte, 1) != -1 || syscall(__NR_write, 2, &byte, 1) != -1)
            endConfinedProcess(1);
    });
    close(leaked);
    EXPECT_TRUE(exitedWith(status, 0)) << "wait status " << status;
}

TEST_F(ConfinedProcess, AnythingElseKillsTheProcess) {
    // Files, memory from the system, the C library's own way out.
    EXPECT_TRUE(killed(
        statusOfConfinedChild([] { syscall(__NR_openat, AT_FDCWD, "/dev/null", O_RDONLY); })));
    EXPECT_TRUE(killed(statusOfConfinedChild([] {
        syscall(__NR_mmap, nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                0);
    })));
    EXPECT_TRUE(killed(statusOfConfinedChild([] { syscall(__NR_brk, nullptr); })));
    EXPECT_TRUE(killed(statusOfConfinedChild([] { syscall(__NR_exit_group, 0); })));
    EXPECT_TRUE(killed(statusOfConfinedChild([] { syscall(__NR_getpid); })));
}

// A process under a container's filter: the kernel refuses it strict mode,
// and the program's own filter allows the same calls.
// The value of `field` in the kernel's status of process `pid`.
std::string statusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
    return "(none)";
}

TEST_F(ConfinedProcess, UnderAnOuterFilterItsOwnFilterIsStackedOnIt) {
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    if (child == 0) {
        // Standard input and output become the pipes: the descriptors above
        // them are closed by the confinement.
        if (dup2(go[0], 0) != 0 || dup2(ready[1], 1) != 1)
            syscall(__NR_exit_group, 96);
        installOuterFilter();
        if (confineProcess() != Confinement::confined)
            syscall(__NR_exit_group, confinementFailed);
        char byte = 'r';
        if (syscall(__NR_write, 1, &byte, 1) != 1 || syscall(__NR_read, 0, &byte, 1) != 1)
            endConfinedProcess(1);
        endConfinedProcess(7);
    }
    close(ready[1]);
    close(go[0]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the child did not get as far as writing";
    // Seen from outside while the child waits: the outer filter and its own.
    EXPECT_EQ(statusField(child, "Seccomp"), "2");
    EXPECT_EQ(statusField(child, "Seccomp_filters"), "2");
    EXPECT_EQ(write(go[1], &byte, 1), 1);
    close(ready[0]);
    close(go[1]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(exitedWith(status, 7)) << "wait status " << status;
}

TEST_F(ConfinedProcess, UnderAnOuterFilterAnythingElseKillsTheProcess) {
    const auto killedByFilter = [](int status) {
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS;
    };
    EXPECT_TRUE(exitedWith(statusOfConfinedChild([] {}, [] { installOuterFilter(); }), 0));
    EXPECT_TRUE(exitedWith(statusOfConfinedChild(
                               [] {
                                   char byte = 0;
                                   if (syscall(__NR_write, 1, &byte, 0) != 0 ||
                                       syscall(__NR_read, 0, &byte, 0) < 0)
                                       endConfinedProcess(1);
                                   endConfinedProcess(7);
                               },
                               [] { installOuterFilter(); }),
                           7));
    for (long call : {long{__NR_getpid}, long{__NR_exit_group}, long{__NR_brk}})
        EXPECT_TRUE(killedByFilter(statusOfConfinedChild([call] { syscall(call, 0, 0, 0); },
                                                         [] { installOuterFilter(); })))
            << "call " << call;
}

TEST_F(ConfinedProcess, WithoutCloseRangeEveryListedDescriptorIsClosed) {
    // A descriptor above the limit the process now has, as a host that
    // lowers the limit after opening it leaves one.
    int status = statusOfConfinedChild(
        [] {
            // Standard error goes too, as with close_range.
            char byte = 0;
            if (syscall(__NR_read, 1000, &byte, 0) != -1 || syscall(__NR_write, 2, &byte, 0) != -1)
                endConfinedProcess(1);
        },
        [] {
            if (dup2(0, 1000) != 1000)
                syscall(__NR_exit_group, 96);
            rlimit limit{64, 64};
            setrlimit(RLIMIT_NOFILE, &limit);
            installOuterFilter(__NR_close_range, ENOSYS);
        });
    EXPECT_TRUE(exitedWith(status, 0)) << "wait status " << status;
}

TEST_F(ConfinedProcess, ARefusalIsAFailureUnlessSeccompIsMissing) {
    // EPERM for prctl: neither "no seccomp" nor a filter the program could
    // stack its own on.
    int status = statusOfConfinedChild([] {}, [] { installOuterFilter(__NR_prctl, EPERM); });
    EXPECT_TRUE(exitedWith(status, confinementFailed)) << "wait status " << status;
    // EINVAL for every prctl, as a kernel built without seccomp answers both
    // the switch and the question: the page goes out unconfined.
    status = statusOfConfinedChild([] {}, [] { installOuterFilter(__NR_prctl, EINVAL); });
    EXPECT_TRUE(exitedWith(status, refusedByKernel)) << "wait status " << status;
}

#if defined(__x86_64__)
TEST_F(ConfinedProcess, TheOtherArchitecturesCallsAreRefused) {
    // Strict mode holds the 32-bit calls to their own read, write and exit,
    // and the program's filter checks the architecture: 6 is close there
    // (and lstat here).
    const auto closeThroughInt80 = [] {
        long result = 6;
        asm volatile("int $0x80" : "+a"(result) : "b"(0) : "memory");
    };
    int status = statusOfConfinedChild(closeThroughInt80);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV)
        GTEST_SKIP() << "this kernel runs no 32-bit calls";
    EXPECT_TRUE(killed(status)) << "wait status " << status;
    status = statusOfConfinedChild(closeThroughInt80, [] { installOuterFilter(); });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "wait status " << status;
}
#endif

} // namespace

#endif
