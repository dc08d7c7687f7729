/* Runs a program one instruction at a time under ptrace and writes the
 * address of every instruction it runs, in hexadecimal, one a line: the
 * path a start-up really takes on this processor, confinement and all.
 *
 * usage: step_trace OUTPUT PROGRAM [ARGUMENT...]   (the environment passes on)
 * Ends with the program's status; 77 when this system does not let a
 * process trace its child, 2 when the trace could not be made. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(__x86_64__)
#error "step_trace reads the x86-64 instruction pointer"
#endif

enum { not_permitted = 77 };

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: step_trace OUTPUT PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    FILE* out = fopen(argv[1], "w");
    if (out == NULL) {
        fprintf(stderr, "step_trace: %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    pid_t child = fork();
    if (child < 0) {
        fprintf(stderr, "step_trace: fork: %s\n", strerror(errno));
        return 2;
    }
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0)
            _exit(not_permitted);
        execve(argv[2], argv + 2, environ);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == not_permitted) {
            fprintf(stderr, "step_trace: this system does not let a process trace its child\n");
            return not_permitted;
        }
        fprintf(stderr, "step_trace: %s did not start\n", argv[2]);
        return 2;
    }
    // The first stop is at the program's first instruction, after its exec.
    int pass_signal = 0;
    for (;;) {
        struct user_regs_struct registers;
        if (ptrace(PTRACE_GETREGS, child, NULL, &registers) != 0) {
            fprintf(stderr, "step_trace: reading the registers: %s\n", strerror(errno));
            kill(child, SIGKILL);
            return 2;
        }
        fprintf(out, "%llx\n", (unsigned long long)registers.rip);
        if (ptrace(PTRACE_SINGLESTEP, child, NULL, (void*)(long)pass_signal) != 0 ||
            waitpid(child, &status, 0) != child) {
            fprintf(stderr, "step_trace: stepping: %s\n", strerror(errno));
            kill(child, SIGKILL);
            return 2;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        // A signal the program is sent is its own: it gets it.
        pass_signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
    }
    if (fclose(out) != 0) {
        fprintf(stderr, "step_trace: %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
