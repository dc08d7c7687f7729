#include "common/Confinement.h"

#include <gtest/gtest.h>

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))

#include <csignal>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `afterConfining` in a child that has confined itself; the child makes
// raw system calls only, so that no library of the test's (a sanitizer's
// allocator, say) makes calls of its own. Gives the child's wait status.
template <typename Calls> int statusOfConfinedChild(Calls afterConfining) {
    pid_t child = fork();
    if (child == 0) {
        if (!confineProcess())
            syscall(__NR_exit_group, 99);
        afterConfining();
        syscall(__NR_exit_group, 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

bool killedBySigsys(int status) {
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS;
}

// An emulator such as qemu-user refuses the filter (it could not apply it to
// the program's calls alone); the program then runs unconfined.
bool filterCanBeInstalled() {
    int status = statusOfConfinedChild([] {});
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 99);
}

TEST(Confinement, TheCallsThePageNeedsStillWork) {
    if (!filterCanBeInstalled())
        GTEST_SKIP() << "this system refuses seccomp filters";
    int status = statusOfConfinedChild([] {
        char byte = 0;
        if (syscall(__NR_write, 1, &byte, 0) != 0 || syscall(__NR_read, 0, &byte, 0) < 0)
            syscall(__NR_exit_group, 1);
        long memory = syscall(__NR_mmap, nullptr, 1 << 20, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == -1 || syscall(__NR_munmap, memory, 1 << 20) != 0)
            syscall(__NR_exit_group, 2);
        if (syscall(__NR_brk, nullptr) <= 0)
            syscall(__NR_exit_group, 3);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Confinement, AnythingElseKillsTheProcess) {
    if (!filterCanBeInstalled())
        GTEST_SKIP() << "this system refuses seccomp filters";
    EXPECT_TRUE(killedBySigsys(
        statusOfConfinedChild([] { syscall(__NR_openat, AT_FDCWD, "/dev/null", O_RDONLY); })));
    // Other file descriptors than the page's two, even when open already.
    EXPECT_TRUE(killedBySigsys(statusOfConfinedChild([] {
        char byte = 0;
        syscall(__NR_write, 2, &byte, 1);
    })));
    EXPECT_TRUE(killedBySigsys(statusOfConfinedChild([] {
        char byte = 0;
        syscall(__NR_read, 3, &byte, 1);
    })));
    // Memory that could hold code, or a file mapped in.
    EXPECT_TRUE(killedBySigsys(statusOfConfinedChild([] {
        syscall(__NR_mmap, nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                0);
    })));
    EXPECT_TRUE(killedBySigsys(statusOfConfinedChild(
        [] { syscall(__NR_mmap, nullptr, 4096, PROT_READ, MAP_PRIVATE, 0, 0); })));
    EXPECT_TRUE(killedBySigsys(statusOfConfinedChild([] { syscall(__NR_getpid); })));
}

#if defined(__x86_64__)
TEST(Confinement, TheOtherArchitecturesCallsAreRefused) {
    if (!filterCanBeInstalled())
        GTEST_SKIP() << "this system refuses seccomp filters";
    // A 32-bit call whose number is an allowed 64-bit one: 60 is umask there
    // and exit here, 11 is execve there and munmap here.
    int status = statusOfConfinedChild([] {
        long result = 60;
        asm volatile("int $0x80" : "+a"(result) : "b"(022) : "memory");
    });
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV)
        GTEST_SKIP() << "this kernel runs no 32-bit calls";
    EXPECT_TRUE(killedBySigsys(status)) << "status " << status;
}
#endif

} // namespace

#endif
