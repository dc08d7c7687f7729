/* Stands in for Quillorand.exe (or for the Wine loader that runs the Windows
 * build) behind a web server: saves the environment the server passed (one
 * NAME=value a line, in CAPTURE_FILE) and then runs REAL_PROGRAM with the
 * same arguments and exactly that environment, so that a test can run the
 * program again under `env -i` and expect the very same page. The user the
 * program runs as goes into CAPTURE_FILE.uid, and what its standard input
 * is (pipe, socket, file, none, other) into CAPTURE_FILE.stdin. While the
 * file CAPTURE_OFF exists (a burst), it saves nothing of that.
 *
 * Every run is accounted for in LEDGER_FILE, whatever the host does with
 * the answer: a line "start PID QUERY_STRING" before the program starts,
 * and once it has ended "end PID STATUS SIGNAL WRITTEN READ MS QUERY_STRING"
 * (tab-separated: its exit status, -1 when a signal ended it, the signal,
 * the bytes it wrote and read, and how long it ran). The program runs as
 * this process's child, with the host's own standard streams; this process
 * keeps its copies until the record is written, so that a host that ends
 * its CGI process once the answer is in (civetweb, mighttpd2) does not cut
 * the record off. A signal the host sends this process goes on to the
 * program; were this process killed, the kernel kills the program too.
 * Ends as the program did. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

/* The program's process while it may be signalled: 0 once it is reaped, as
 * its number may then go to any other process (a host such as Jetty ends
 * its CGI process once the answer is in, and numbers come round fast). */
static volatile pid_t child;

static void pass_on(int signal_number) {
    if (child > 0)
        kill(child, signal_number);
}

static int save_environment(void) {
    FILE* out = fopen(CAPTURE_FILE, "w");
    if (out == NULL)
        return 0;
    for (char** variable = environ; *variable != NULL; ++variable)
        fprintf(out, "%s\n", *variable);
    if (fclose(out) != 0)
        return 0;
    FILE* uid = fopen(CAPTURE_FILE ".uid", "w");
    if (uid == NULL || fprintf(uid, "%u\n", (unsigned)getuid()) < 0 || fclose(uid) != 0)
        return 0;
    struct stat input;
    const char* kind = "other";
    if (fstat(0, &input) != 0)
        kind = "none";
    else if (S_ISFIFO(input.st_mode))
        kind = "pipe";
    else if (S_ISSOCK(input.st_mode))
        kind = "socket";
    else if (S_ISREG(input.st_mode) || S_ISCHR(input.st_mode))
        kind = "file";
    FILE* stdin_kind = fopen(CAPTURE_FILE ".stdin", "w");
    return stdin_kind != NULL && fprintf(stdin_kind, "%s\n", kind) >= 0 && fclose(stdin_kind) == 0;
}

/* Appends TEXT, one line, by one write to the ledger opened for
 * appending: the lines of runs that end together do not mix. */
static int record(const char* text, int length) {
    int ledger = open(LEDGER_FILE, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (ledger < 0)
        return 0;
    int whole = write(ledger, text, (size_t)length) == length;
    return close(ledger) == 0 && whole;
}

/* LINE of at most SIZE bytes, cut short (and ended) where it is longer. */
static int line_length(char* line, int length, int size) {
    if (length >= size) {
        length = size;
        line[length - 1] = '\n';
    }
    return length;
}

static double now_ms(void) {
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return (double)at.tv_sec * 1000 + (double)at.tv_nsec / 1e6;
}

/* The counter NAME of /proc/PID/io (wchar, rchar), or -1. */
static long long io_counter(pid_t pid, const char* name) {
    char path[64], line[128];
    snprintf(path, sizeof path, "/proc/%d/io", (int)pid);
    FILE* io = fopen(path, "r");
    long long value = -1;
    size_t length = strlen(name);
    while (io != NULL && fgets(line, sizeof line, io) != NULL)
        if (strncmp(line, name, length) == 0 && line[length] == ':')
            value = atoll(line + length + 1);
    if (io != NULL)
        fclose(io);
    return value;
}

int main(int argc, char** argv) {
    (void)argc;
    argv[0] = REAL_PROGRAM;
#ifdef CAPTURE_OFF
    const int capturing = access(CAPTURE_OFF, F_OK) != 0;
#else
    const int capturing = 1;
#endif
    if (capturing && !save_environment())
        return 1;
    const char* query = getenv("QUERY_STRING");
    if (query == NULL)
        query = "(unset)";
    char line[8192];
    pid_t parent = getpid();
    int length = snprintf(line, sizeof line, "start\t%d\t%s\n", (int)parent, query);
    if (!record(line, line_length(line, length, sizeof line)))
        return 1;
    const double started = now_ms();
    /* A host that ignores SIGCHLD (mighttpd2's runtime) would have its
     * children reaped unseen: this process waits for its own, while the
     * program keeps what the host gave it. */
    struct sigaction host_child_action, default_action;
    memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &default_action, &host_child_action);
    child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        sigaction(SIGCHLD, &host_child_action, NULL);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        execve(REAL_PROGRAM, argv, environ);
        _exit(127);
    }
    static const int passed_on[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
    struct sigaction forward;
    memset(&forward, 0, sizeof forward);
    forward.sa_handler = pass_on;
    for (size_t i = 0; i < sizeof passed_on / sizeof *passed_on; ++i)
        sigaction(passed_on[i], &forward, NULL);
    /* Ended, not yet reaped: its counters are still there to read. */
    siginfo_t ended;
    memset(&ended, 0, sizeof ended);
    while (waitid(P_PID, (id_t)child, &ended, WEXITED | WNOWAIT) != 0)
        if (errno != EINTR)
            break;
    long long written = io_counter(child, "wchar"), read = io_counter(child, "rchar");
    /* No signal is passed on from the moment it is reaped. */
    sigset_t forwarded;
    sigemptyset(&forwarded);
    for (size_t i = 0; i < sizeof passed_on / sizeof *passed_on; ++i)
        sigaddset(&forwarded, passed_on[i]);
    sigprocmask(SIG_BLOCK, &forwarded, NULL);
    const pid_t reaped = child;
    child = 0;
    int status = 0;
    while (waitpid(reaped, &status, 0) < 0)
        if (errno != EINTR)
            return 1;
    sigprocmask(SIG_UNBLOCK, &forwarded, NULL);
    int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    int signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    length = snprintf(line, sizeof line, "end\t%d\t%d\t%d\t%lld\t%lld\t%.0f\t%s\n", (int)parent,
                      exit_status, signal_number, written, read, now_ms() - started, query);
    if (!record(line, line_length(line, length, sizeof line)) && exit_status == 0)
        exit_status = 1;
    if (signal_number != 0) {
        signal(signal_number, SIG_DFL);
        raise(signal_number);
    }
    return exit_status;
}
