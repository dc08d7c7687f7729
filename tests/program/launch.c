// Starts the program as a hostile host would, for the whole-program tests.
//
// usage: launch filter PROGRAM [ARGS...]
//   under a seccomp filter that allows every call, as a container runtime's
//   profile or systemd's SystemCallFilter= starts every process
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
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int underFilter(char** command) {
    struct sock_filter allowAll[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
    struct sock_fprog program = {1, allowAll};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0) {
        perror("launch: the filter");
        return 98;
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
        return underFilter(argv + 2);
    if (argc >= 4 && strcmp(argv[1], "slow-body") == 0)
        return withSlowBody((size_t)strtoul(argv[2], NULL, 10), argv + 3);
    fprintf(stderr, "usage: launch filter PROGRAM [ARGS...]\n"
                    "       launch slow-body BYTES PROGRAM [ARGS...]\n");
    return 2;
}
