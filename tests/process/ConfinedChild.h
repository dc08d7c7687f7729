#pragma once

// Children that confine themselves, for the confinement's tests: each runs
// in a process of its own, makes raw system calls only (so that no library
// of the test's, a sanitizer's allocator say, makes calls of its own), and
// is seen from outside by the test, through /proc and its wait status.

#include "process/Confinement.h"

#include <gtest/gtest.h>

#if defined(__linux__)

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace confined_child {

// What a child ends with when it reports confineProcess()'s outcome, by the
// exit call, which serves whether it is confined or not.
constexpr int notOfferedStatus = 98;
constexpr int failedStatus = 99;
// A child whose own setting-up went wrong.
constexpr int setupFailed = 97;

inline int statusFor(Confinement outcome) {
    switch (outcome) {
    case Confinement::confined:
        return 0;
    case Confinement::notOffered:
        return notOfferedStatus;
    case Confinement::failed:
        break;
    }
    return failedStatus;
}

inline const char* nameOf(int outcomeStatus) {
    return outcomeStatus == 0                  ? "confined"
           : outcomeStatus == notOfferedStatus ? "not offered"
           : outcomeStatus == failedStatus     ? "failed"
                                               : "(not an outcome)";
}

// A system call that an outer filter answers with an error, as container
// profiles and older kernels do.
struct Refusal {
    long call;
    int error;
    long firstArgument = -1; // from 0: only the calls with that first argument
};

// An outer filter as a container runtime installs one: it allows every call
// but those it refuses. Unprivileged, as containers start their processes,
// with the no-new-privileges bit; without it only root may install it.
inline void installOuterFilter(const std::vector<Refusal>& refusals = {},
                               bool noNewPrivileges = true) {
    sock_filter program[1 + 5 * 8] = {};
    std::size_t at = 0;
    for (const Refusal& refusal : refusals) {
        if (at + 6 > std::size(program))
            syscall(__NR_exit_group, setupFailed);
        const bool byArgument = refusal.firstArgument >= 0;
        program[at++] = {BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(seccomp_data, nr)};
        program[at++] = {BPF_JMP | BPF_JEQ | BPF_K, 0,
                         static_cast<unsigned char>(byArgument ? 3 : 1),
                         static_cast<unsigned>(refusal.call)};
        if (byArgument) {
            // The argument's low 32 bits.
            constexpr unsigned lowHalf = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0;
            program[at++] = {BPF_LD | BPF_W | BPF_ABS, 0, 0,
                             static_cast<unsigned>(offsetof(seccomp_data, args)) + lowHalf};
            program[at++] = {BPF_JMP | BPF_JEQ | BPF_K, 0, 1,
                             static_cast<unsigned>(refusal.firstArgument)};
        }
        program[at++] = {BPF_RET | BPF_K, 0, 0,
                         SECCOMP_RET_ERRNO | static_cast<unsigned>(refusal.error)};
    }
    program[at++] = {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW};
    sock_fprog filter{static_cast<unsigned short>(at), program};
    if ((noNewPrivileges && syscall(__NR_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ||
        syscall(__NR_prctl, PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) != 0)
        syscall(__NR_exit_group, setupFailed);
}

// Descriptors at these numbers (copies of standard input), as a host hands
// them over: the soft limit is raised to the hard one first, since a host
// may have had more room than the test runs with (an arm64 kernel's soft
// limit of 1024). A child that cannot have them ends at once.
inline void handDescriptors(std::initializer_list<int> numbers) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    for (int number : numbers)
        if (dup2(0, number) != number)
            syscall(__NR_exit_group, setupFailed);
}

// Nothing before the program's confinement: a plain process.
inline void noOuterFilter() {}

inline bool exitedWith(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

inline bool killedBy(int status, int signal) {
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// Runs `afterConfining` in a child that has confined itself, after
// `beforeConfining` (an outer filter, say); a child whose confinement did
// not succeed ends at once with its outcome's status. Gives the wait status.
template <typename Calls, typename Setup = void (*)()>
int statusOfConfinedChild(Calls afterConfining, Setup beforeConfining = noOuterFilter) {
    pid_t child = fork();
    if (child == 0) {
        beforeConfining();
        const Confinement outcome = confineProcess();
        if (outcome != Confinement::confined)
            endConfinedProcess(statusFor(outcome));
        afterConfining();
        endConfinedProcess(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Whether this kernel offers seccomp's strict mode at all, asked in a child
// of its own without anything else of the program's: an emulator such as
// qemu-user refuses it, and the program then runs unconfined. Only then may
// the tests skip; the program's confinement failing otherwise is a fault.
inline bool strictModeIsOffered() {
    pid_t child = fork();
    if (child == 0) {
        if (syscall(__NR_prctl, PR_SET_SECCOMP, SECCOMP_MODE_STRICT, 0, 0, 0) != 0)
            syscall(__NR_exit_group, notOfferedStatus);
        syscall(__NR_exit, 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return !exitedWith(status, notOfferedStatus);
}

// The value of `field` in the kernel's status of process `pid`.
inline std::string statusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
    return "(none)";
}

// The descriptors process `pid` has open, as /proc lists them, in order.
inline std::vector<int> openDescriptors(pid_t pid) {
    std::vector<int> descriptors;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.')
                descriptors.push_back(std::stoi(entry->d_name));
        closedir(listing);
    }
    std::sort(descriptors.begin(), descriptors.end());
    return descriptors;
}

// A confined child as the kernel shows it, read while it waits.
struct Observation {
    int outcomeStatus = -1; // statusFor(confineProcess()), or -1 if it never said
    std::string seccomp;
    std::string filters;
    std::vector<int> descriptors;
    int waitStatus = 0; // after it made a call that strict mode does not allow
};

// Sets up a child with `beforeConfining`, has it confine itself, and reads
// from outside its seccomp state and open descriptors while it waits; then
// the child makes a forbidden call (getpid), which ends it when confined.
// Its standard input and output are pipes to the test; every descriptor
// above them (the pipes' own ends among them) is the confinement's to close.
// A child that says nothing within 10 seconds is killed.
template <typename Setup> Observation observeConfinedChild(Setup beforeConfining) {
    Observation seen;
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0)
        return seen;
    pid_t child = fork();
    if (child == 0) {
        if (dup2(go[0], 0) != 0 || dup2(ready[1], 1) != 1)
            syscall(__NR_exit_group, setupFailed);
        beforeConfining();
        const char outcome = static_cast<char>(statusFor(confineProcess()));
        char byte = 0;
        if (syscall(__NR_write, 1, &outcome, 1) != 1 || syscall(__NR_read, 0, &byte, 1) != 1)
            endConfinedProcess(setupFailed);
        syscall(__NR_getpid);
        endConfinedProcess(0);
    }
    close(ready[1]);
    close(go[0]);
    pollfd answer{ready[0], POLLIN, 0};
    char outcome = 0;
    if (poll(&answer, 1, 10'000) == 1 && read(ready[0], &outcome, 1) == 1) {
        seen.outcomeStatus = outcome;
        seen.seccomp = statusField(child, "Seccomp");
        seen.filters = statusField(child, "Seccomp_filters");
        seen.descriptors = openDescriptors(child);
        char byte = 'g';
        if (write(go[1], &byte, 1) != 1)
            kill(child, SIGKILL);
    } else {
        kill(child, SIGKILL);
    }
    close(ready[0]);
    close(go[1]);
    waitpid(child, &seen.waitStatus, 0);
    return seen;
}

// Skips where the confinement cannot be seen: under the sanitizers, whose
// runtime makes calls of its own, and where the kernel offers no seccomp.
class ConfinedProcessTest : public testing::Test {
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

} // namespace confined_child

#endif
