#include "process/Confinement.h"
#include "process/DescriptorClosing.h"

#include "process/ConfinedChild.h"

#include <gtest/gtest.h>

#if defined(__linux__)

#include <cerrno>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace confined_child;
using ConfinedProcessDescriptors = ConfinedProcessTest;

// A chroot without /proc: the directory cannot be opened, by whichever
// call the C library opens it with (musl's open is the open call where
// there is one, glibc's openat).
std::vector<Refusal> withoutProc(std::vector<Refusal> refusals) {
    refusals.push_back({__NR_openat, ENOENT});
#ifdef __NR_open
    refusals.push_back({__NR_open, ENOENT});
#endif
    return refusals;
}

// Whether /proc/self/fd can be listed, by each call that opens it: a case
// that means to take the list away checks that it did.
bool procListingWorks() {
    int descriptors[] = {
        open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
        static_cast<int>(syscall(__NR_openat, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY)),
#ifdef __NR_open
        static_cast<int>(syscall(__NR_open, "/proc/self/fd", O_RDONLY | O_DIRECTORY)),
#endif
    };
    bool listed = false;
    for (int descriptor : descriptors) {
        char entries[512];
        if (descriptor >= 0 && syscall(__NR_getdents64, descriptor, entries, sizeof entries) > 0)
            listed = true;
        if (descriptor >= 0)
            close(descriptor);
    }
    return listed;
}

// The ways of closing, each refused in turn as older kernels, container
// profiles and a chroot without /proc refuse them.
struct Way {
    const char* name;
    std::vector<Refusal> refusals; // empty: no outer filter, strict mode
    bool listed;                   // whether /proc/self/fd can still be listed
};
const Way ways[] = {
    {"close_range", {}, true},
    {"/proc/self/fd, without close_range", {{__NR_close_range, ENOSYS}}, true},
    {"every number, /proc unreadable",
     {{__NR_close_range, ENOSYS}, {__NR_getdents64, EPERM}},
     false},
    {"every number, /proc not there", withoutProc({{__NR_close_range, EPERM}}), false},
};

// Descriptors a host leaves open, below the hard limit and above it (once
// lowered, the limit hides those opened before from the numbers below it),
// all handed to one child a way.
void expectHandedDescriptorsClosed(const Way& way) {
    constexpr int limit = 2048;
    const Observation seen = observeConfinedChild([&way] {
        handDescriptors({3, 255, limit - 1, limit + 100});
        rlimit lowered{limit, limit};
        if (setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            syscall(__NR_exit_group, setupFailed);
        if (!way.refusals.empty())
            installOuterFilter(way.refusals);
        if (procListingWorks() != way.listed)
            syscall(__NR_exit_group, setupFailed);
    });
    EXPECT_STREQ(nameOf(seen.outcomeStatus), "confined") << way.name;
    EXPECT_EQ(seen.descriptors, (std::vector<int>{0, 1})) << way.name;
    EXPECT_EQ(seen.filters, way.refusals.empty() ? "0" : "2") << way.name;
    EXPECT_EQ(seen.seccomp, way.refusals.empty() ? "1" : "2") << way.name;
}

TEST_F(ConfinedProcessDescriptors, HandedDescriptorsAreClosedByCloseRangeAndTheList) {
    for (const Way& way : ways)
        if (way.listed)
            expectHandedDescriptorsClosed(way);
}

// Without the list, every number up to the kernel's ceiling: some 2^20
// close calls a case.
TEST_F(ConfinedProcessDescriptors, HandedDescriptorsAreClosedByTheWalk) {
    for (const Way& way : ways)
        if (!way.listed)
            expectHandedDescriptorsClosed(way);
}

TEST_F(ConfinedProcessDescriptors, ADescriptorAboveALoweredLimitIsFoundInProc) {
    // A host that lowers the limit after opening a descriptor leaves one
    // that no number below the limit reaches: /proc still lists it. With a
    // limit of 3 and 0, 1 and 2 open, every number is taken: the
    // directory's descriptor is the one freed first.
    const struct {
        int handed;
        rlim_t limit;
    } cases[] = {{1000, 64}, {7, 3}};
    for (const auto& c : cases) {
        const Observation seen = observeConfinedChild([&c] {
            handDescriptors({c.handed});
            rlimit lowered{c.limit, c.limit};
            setrlimit(RLIMIT_NOFILE, &lowered);
            installOuterFilter({{__NR_close_range, ENOSYS}});
        });
        const std::string what =
            "descriptor " + std::to_string(c.handed) + ", limit " + std::to_string(c.limit);
        EXPECT_STREQ(nameOf(seen.outcomeStatus), "confined") << what;
        EXPECT_EQ(seen.descriptors, (std::vector<int>{0, 1})) << what;
        EXPECT_EQ(seen.filters, "2") << what;
    }
}

TEST_F(ConfinedProcessDescriptors, ADescriptorAboveALoweredLimitIsClosedWithoutTheList) {
    // No close_range, and no list: with a limit of 0 or 2 there is no room
    // to open the directory; at 64 soft and 4000 hard, /proc is not there.
    // The handed descriptors lie above the limit.
    const struct {
        rlim_t soft, hard;
        bool procThere;
    } cases[] = {{0, 0, true}, {2, 2, true}, {64, 4000, false}};
    for (const auto& c : cases) {
        const Observation seen = observeConfinedChild([&c] {
            handDescriptors({7, 10, 100, 251, 3000});
            rlimit lowered{c.soft, c.hard};
            if (setrlimit(RLIMIT_NOFILE, &lowered) != 0)
                syscall(__NR_exit_group, setupFailed);
            installOuterFilter(c.procThere ? std::vector<Refusal>{{__NR_close_range, ENOSYS}}
                                           : withoutProc({{__NR_close_range, ENOSYS}}));
            if (procListingWorks())
                syscall(__NR_exit_group, setupFailed);
        });
        const std::string what =
            "limit " + std::to_string(c.soft) + " (hard " + std::to_string(c.hard) + ")";
        EXPECT_STREQ(nameOf(seen.outcomeStatus), "confined") << what;
        EXPECT_EQ(seen.descriptors, (std::vector<int>{0, 1})) << what;
    }
}

// The walk over every number, alone: what it cannot reach or close is
// counted as open.
TEST_F(ConfinedProcessDescriptors, TheWalkCountsWhatItCannotReachOrCloseAsOpen) {
    const struct {
        const char* name;
        unsigned long end, walkBound;
        int closeError; // 0: close allowed
        bool closed;
        std::vector<int> left; // of the handed 50 and 900
    } cases[] = {
        {"within the walk", 1000, 2000, 0, true, {}},
        {"the limit above the walk", 1000, 600, 0, false, {900}},
        {"a close refused", 1000, 2000, EPERM, false, {50, 900}},
    };
    for (const auto& c : cases) {
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        pid_t child = fork();
        if (child == 0) {
            // The test's ends of the pipes are not the child's to hold.
            close(ready[0]);
            close(go[1]);
            if (dup2(ready[1], 50) != 50 || dup2(ready[1], 900) != 900 || dup2(ready[1], 3) != 3 ||
                dup2(go[0], 4) != 4)
                syscall(__NR_exit_group, setupFailed);
            if (c.closeError != 0)
                installOuterFilter({{__NR_close, c.closeError}});
            const char answer = closeEveryNumberBelow(5, c.end, c.walkBound) ? 'y' : 'n';
            char byte = 0;
            // Then waits until the test has looked and closes its end.
            if (syscall(__NR_write, 3, &answer, 1) != 1 || syscall(__NR_read, 4, &byte, 1) < 0)
                syscall(__NR_exit_group, setupFailed);
            syscall(__NR_exit_group, 0);
        }
        close(ready[1]);
        close(go[0]);
        char answer = 0;
        const bool answered = read(ready[0], &answer, 1) == 1;
        std::vector<int> left;
        for (int descriptor : openDescriptors(child))
            if (descriptor == 50 || descriptor == 900)
                left.push_back(descriptor);
        close(go[1]);
        close(ready[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(answered) << c.name << ": wait status " << status;
        EXPECT_EQ(answer == 'y', c.closed) << c.name;
        EXPECT_EQ(left, c.left) << c.name;
    }
}

TEST_F(ConfinedProcessDescriptors, ADescriptorLeftOpenWithoutSeccompIsAFailure) {
    // Where the kernel offers no seccomp the page still goes out, but not
    // with a descriptor the host handed over still open.
    const Observation seen = observeConfinedChild([] {
        installOuterFilter({{__NR_close_range, ENOSYS},
                            {__NR_close, EPERM},
                            {__NR_prctl, EINVAL},
                            {__NR_seccomp, ENOSYS}});
    });
    EXPECT_STREQ(nameOf(seen.outcomeStatus), "failed");
}

TEST_F(ConfinedProcessDescriptors, ADescriptorThatWillNotCloseStillLeavesItConfined) {
    // Every close refused: the program says it failed, does not spin on the
    // list (the observation gives up on a child silent for 10 s), and is
    // confined all the same.
    for (int badClose : {EBADF, EPERM}) {
        const Observation seen = observeConfinedChild([badClose] {
            installOuterFilter({{__NR_close_range, ENOSYS}, {__NR_close, badClose}});
        });
        EXPECT_STREQ(nameOf(seen.outcomeStatus), "failed") << "close answering " << badClose;
        EXPECT_EQ(seen.filters, "2") << "close answering " << badClose;
        EXPECT_TRUE(killedBy(seen.waitStatus, SIGSYS))
            << "close answering " << badClose << ": wait status " << seen.waitStatus;
    }
}

} // namespace

#endif
