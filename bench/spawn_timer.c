/* Times whole runs of a program, as a web server starts it: spawned with this
 * process's environment, standard output to /dev/null, waited for.
 *
 * usage: spawn_timer RUNS PROGRAM
 * prints the median over 5 batches of the mean wall time per run, in
 * microseconds, and exits non-zero if any run failed. */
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

static int compare(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s RUNS PROGRAM\n", argv[0]);
        return 2;
    }
    int runs = atoi(argv[1]);
    char* child[] = {argv[2], NULL};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    enum { batches = 5 };
    double perRun[batches];
    for (int batch = 0; batch < batches; ++batch) {
        double start = now();
        for (int i = 0; i < runs; ++i) {
            pid_t pid;
            int status;
            if (posix_spawn(&pid, argv[2], &actions, NULL, child, environ) != 0 ||
                waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                fprintf(stderr, "run failed: %s\n", argv[2]);
                return 1;
            }
        }
        perRun[batch] = (now() - start) / runs * 1e6;
    }
    qsort(perRun, batches, sizeof perRun[0], compare);
    printf("%.2f\n", perRun[batches / 2]);
    return 0;
}
