// Starts the program as a hostile host would, for the whole-program tests.
//
// usage: launch filter PROGRAM [ARGS...]
//   under a seccomp filter that allows every call, as a container runtime's
//   profile or systemd's SystemCallFilter= starts every process
// usage: launch refuse CALL=ERROR[,CALL=ERROR...] PROGRAM [ARGS...]
//   under a filter that answers those calls with those errors, as older
//   kernels and container profiles answer them (CALL: close_range, close,
//   openat, open, getdents64, prctl, seccomp, mprotect; ERROR: ENOSYS,
//   EPERM, EBADF, ENOENT, EINVAL, EACCES). Before it starts the program it
//   makes each refused call itself, and ends 97 where one was not refused
//   as asked: a case that means to take /proc away has taken it.
// usage: launch slow-body BYTES PROGRAM [ARGS...]
//   with standard input a non-blocking pipe that gets BYTES bytes of body in
//   two halves, 300 ms apart; the program's standard output is this one's.
//   Exit status: the program's, or 99 when the body's second half could not
//   be written (the program had gone: the host would lose the page).
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct Named {
    const char* name;
    int value;
};
enum { noSuchCall = -2 };
static const struct Named calls[] = {
    {"close_range", __NR_close_range},
    {"close", __NR_close},
    {"openat", __NR_openat},
#ifdef __NR_open
    {"open", __NR_open},
#else
    {"open", noSuchCall}, // newer architectures open by openat alone
#endif
    {"getdents64", __NR_getdents64},
    {"prctl", __NR_prctl},
    {"seccomp", __NR_seccomp},
    {"mprotect", __NR_mprotect},
};
static const struct Named errors[] = {
    {"ENOSYS", ENOSYS}, {"EPERM", EPERM},   {"EBADF", EBADF},
    {"ENOENT", ENOENT}, {"EINVAL", EINVAL}, {"EACCES", EACCES},
};

static int lookUp(const struct Named* names, size_t count, const char* name, size_t length) {
    for (size_t i = 0; i < count; ++i)
        if (strlen(names[i].name) == length && strncmp(names[i].name, name, length) == 0)
            return names[i].value;
    return -1;
}

// Makes CALL, with arguments that change nothing, and tells whether it was
// answered with ERROR. What it opens to ask is closed on exec: the program
// is handed no descriptor of the launcher's own.
static int refusedAsAsked(int call, int error) {
    long result;
    if (call == __NR_close_range)
        result = syscall(call, ~0u - 1, ~0u, 0u);
    else if (call == __NR_close)
        result = syscall(call, fcntl(2, F_DUPFD_CLOEXEC, 3));
    else if (call == __NR_openat)
        result = syscall(call, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY);
#ifdef __NR_open
    else if (call == __NR_open)
        result = syscall(call, "/proc/self/fd", O_RDONLY | O_DIRECTORY);
#endif
    else if (call == __NR_getdents64) {
        char entries[256];
        int directory = open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        result = directory < 0 ? 0 : syscall(call, directory, entries, sizeof entries);
    } else if (call == __NR_prctl)
        result = syscall(call, PR_GET_SECCOMP, 0, 0, 0, 0);
    else if (call == __NR_seccomp) {
        unsigned action = SECCOMP_RET_KILL_PROCESS;
        result = syscall(call, SECCOMP_GET_ACTION_AVAIL, 0, &action);
    } else if (call == __NR_mprotect) {
        static char page[1 << 16];
        long size = sysconf(_SC_PAGESIZE);
        result = syscall(call, (void*)(((unsigned long)page + size - 1) & ~(size - 1)), size,
                         PROT_READ | PROT_WRITE);
    } else
        return 0;
    return result == -1 && errno == error;
}

// A filter that answers each CALL=ERROR of `refusals` (NULL: none) with its
// error and allows every other call; then the program.
static int underFilter(const char* refusals, char** command) {
    struct sock_filter program[2 + 2 * 8];
    size_t at = 0;
    program[at++] =
        (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
    for (const char* item = refusals; item != NULL && *item != '\0';) {
        const char* end = strchr(item, ',');
        size_t length = end ? (size_t)(end - item) : strlen(item);
        const char* equals = memchr(item, '=', length);
        int call = equals
                       ? lookUp(calls, sizeof calls / sizeof *calls, item, (size_t)(equals - item))
                       : -1;
        int error = equals ? lookUp(errors, sizeof errors / sizeof *errors, equals + 1,
                                    length - (size_t)(equals - item) - 1)
                           : -1;
        if ((call < 0 && call != noSuchCall) || error < 0 ||
            at + 3 > sizeof program / sizeof *program) {
            fprintf(stderr, "launch: not a refusal: %.*s\n", (int)length, item);
            return 2;
        }
        if (call == noSuchCall) {
            item = end ? end + 1 : item + length;
            continue;
        }
        program[at++] =
            (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)call, 0, 1);
        program[at++] =
            (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned)error);
        item = end ? end + 1 : item + length;
    }
    program[at++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    struct sock_fprog filter = {(unsigned short)at, program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) != 0) {
        perror("launch: the filter");
        return 98;
    }
    for (size_t i = 2; i + 1 < at; i += 2) {
        int call = (int)program[i - 1].k, error = (int)(program[i].k & SECCOMP_RET_DATA);
        if (!refusedAsAsked(call, error)) {
            fprintf(stderr, "launch: call %d was not refused with error %d\n", call, error);
            return 97;
        }
    }
    execv(command[0], command);
    perror("launch: exec");
    return 98;
}

static int writeAll(int descriptor, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t written = write(descriptor, bytes, count);
        if (written < 0)
            return -1;
        bytes += written;
        count -= (size_t)written;
    }
    return 0;
}

static int withSlowBody(size_t bytes, char** command) {
    int body[2];
    if (pipe(body) != 0)
        return 98;
    // The flag is on the open pipe end the program gets as standard input.
    fcntl(body[0], F_SETFL, fcntl(body[0], F_GETFL) | O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);
    pid_t child = fork();
    if (child == 0) {
        dup2(body[0], 0);
        close(body[0]);
        close(body[1]);
        execv(command[0], command);
        _exit(98);
    }
    close(body[0]);
    char* text = malloc(bytes);
    if (text == NULL)
        return 98;
    memset(text, 'b', bytes);
    size_t half = bytes / 2;
    int lost = writeAll(body[1], text, half) != 0;
    struct timespec pause = {0, 300 * 1000 * 1000};
    nanosleep(&pause, NULL);
    lost = lost || writeAll(body[1], text + half, bytes - half) != 0;
    close(body[1]);
    free(text);
    int status = 0;
    waitpid(child, &status, 0);
    if (lost)
        return 99;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "filter") == 0)
        return underFilter(NULL, argv + 2);
    if (argc >= 4 && strcmp(argv[1], "refuse") == 0)
        return underFilter(argv[2], argv + 3);
    if (argc >= 4 && strcmp(argv[1], "slow-body") == 0)
        return withSlowBody((size_t)strtoul(argv[2], NULL, 10), argv + 3);
    fprintf(stderr, "usage: launch filter PROGRAM [ARGS...]\n"
                    "       launch refuse CALL=ERROR[,CALL=ERROR...] PROGRAM [ARGS...]\n"
                    "       launch slow-body BYTES PROGRAM [ARGS...]\n");
    return 2;
}
