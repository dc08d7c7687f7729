#include "common/Confinement.h"

#include <gtest/gtest.h>

#if defined(__linux__)

#include <csignal>

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int refusedByKernel = 98;
constexpr int confinementFailed = 99;

// Runs `afterConfining` in a child that has confined itself; the child makes
// raw system calls only, so that no library of the test's (a sanitizer's
// allocator, say) makes calls of its own. Gives the child's wait status.
template <typename Calls> int statusOfConfinedChild(Calls afterConfining) {
    pid_t child = fork();
    if (child == 0) {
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

#if defined(__x86_64__)
TEST_F(ConfinedProcess, TheOtherArchitecturesCallsAreRefused) {
    // Strict mode holds the 32-bit calls to their own read, write and exit:
    // 6 is close there (and lstat here).
    int status = statusOfConfinedChild([] {
        long result = 6;
        asm volatile("int $0x80" : "+a"(result) : "b"(0) : "memory");
    });
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV)
        GTEST_SKIP() << "this kernel runs no 32-bit calls";
    EXPECT_TRUE(killed(status)) << "wait status " << status;
}
#endif

} // namespace

#endif
