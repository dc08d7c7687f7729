#include "process/Confinement.h"

#include "process/ConfinedChild.h"

#include <gtest/gtest.h>

#if defined(__linux__)

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace confined_child;
using ConfinedProcessDescriptors = ConfinedProcessTest;

// The ways of closing, each refused in turn as older kernels, container
// profiles and a chroot without /proc refuse them.
struct Way {
    const char* name;
    std::vector<Refusal> refusals; // empty: no outer filter, strict mode
};
const Way ways[] = {
    {"close_range", {}},
    {"/proc/self/fd, without close_range", {{__NR_close_range, ENOSYS}}},
    {"every number, /proc unreadable", {{__NR_close_range, ENOSYS}, {__NR_getdents64, EPERM}}},
    {"every number, /proc not there", {{__NR_close_range, EPERM}, {__NR_openat, ENOENT}}},
};

// Descriptors a host leaves open, up to the highest the hard limit allows
// (lowered for the test, so that closing every number stays quick).
TEST_F(ConfinedProcessDescriptors, HandedDescriptorsAreClosedByEveryWay) {
    constexpr int limit = 2048;
    for (const Way& way : ways)
        for (int handed : {3, 255, 1000, limit - 1}) {
            const Observation seen = observeConfinedChild([&way, handed] {
                rlimit lowered{limit, limit};
                if (setrlimit(RLIMIT_NOFILE, &lowered) != 0 || dup2(0, handed) != handed)
                    syscall(__NR_exit_group, setupFailed);
                if (!way.refusals.empty())
                    installOuterFilter(way.refusals);
            });
            const std::string what =
                std::string(way.name) + ", descriptor " + std::to_string(handed);
            EXPECT_STREQ(nameOf(seen.outcomeStatus), "confined") << what;
            EXPECT_EQ(seen.descriptors, (std::vector<int>{0, 1})) << what;
            EXPECT_EQ(seen.filters, way.refusals.empty() ? "0" : "2") << what;
            EXPECT_EQ(seen.seccomp, way.refusals.empty() ? "1" : "2") << what;
        }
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
            if (dup2(0, c.handed) != c.handed)
                syscall(__NR_exit_group, setupFailed);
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
