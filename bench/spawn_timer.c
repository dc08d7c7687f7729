/* Times whole runs of programs, as a web server starts them: spawned with this
 * process's environment, standard output to /dev/null, waited for.
 *
 * usage: spawn_timer RUNS ROUNDS PROGRAM...
 * Each round times a batch of RUNS runs of every program, one program after
 * the other (the order turning by one each round), so that the programs
 * share the machine's state round by round. Prints one line a round: the
 * mean wall time per run of each program, in microseconds, in the order
 * given. Exits non-zero if any run failed. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s RUNS ROUNDS PROGRAM...\n", argv[0]);
        return 2;
    }
    int runs = atoi(argv[1]), rounds = atoi(argv[2]), programs = argc - 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    double* perRun = calloc((size_t)programs, sizeof *perRun);

    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < programs; ++turn) {
            int which = (turn + round) % programs;
            char* child[] = {argv[3 + which], NULL};
            double start = now();
            for (int i = 0; i < runs; ++i) {
                pid_t pid;
                int status;
                if (posix_spawn(&pid, child[0], &actions, NULL, child, environ) != 0 ||
                    waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
                    WEXITSTATUS(status) != 0) {
                    fprintf(stderr, "run failed: %s\n", child[0]);
                    return 1;
                }
            }
            perRun[which] = (now() - start) / runs * 1e6;
        }
        for (int which = 0; which < programs; ++which)
            printf(which + 1 < programs ? "%.2f " : "%.2f\n", perRun[which]);
    }
    return 0;
}
