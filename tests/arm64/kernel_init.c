/*
 * The first and only process of an arm64 kernel booted under
 * qemu-system-aarch64 (tests/arm64/kernel.sh): runs the program as a web
 * server would, on the pages in /pages, and shows its confinement, as root
 * and as an unprivileged user. Prints one "ok NAME" or "FAIL NAME: why" a
 * check and a closing "N passed, N failed", then powers the machine off.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define PROGRAM "/Quillorand.exe"
#define UNIT_TESTS "/unit_tests"
#define NOBODY 65534

static int passed, failed;

static void check(int good, const char* name, const char* why) {
    if (good) {
        printf("ok %s\n", name);
        passed++;
    } else {
        printf("FAIL %s: %s\n", name, why);
        failed++;
    }
    fflush(stdout);
}

static char* read_file(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return NULL;
    size_t capacity = 1 << 16, used = 0;
    char* data = malloc(capacity + 1);
    size_t got;
    while ((got = fread(data + used, 1, capacity - used, file)) > 0) {
        used += got;
        if (used == capacity)
            data = realloc(data, (capacity *= 2) + 1);
    }
    fclose(file);
    data[used] = '\0';
    *size = used;
    return data;
}

/* NAME=value lines of a .env file; lines starting with # and empty ones skipped. */
static char** read_env(const char* path) {
    size_t size;
    char* text = read_file(path, &size);
    if (text == NULL)
        return NULL;
    char** variables = calloc(size + 1, sizeof *variables);
    size_t count = 0;
    for (char* line = strtok(text, "\n"); line != NULL; line = strtok(NULL, "\n"))
        if (line[0] != '#')
            variables[count++] = line;
    return variables;
}

/* Starts PROGRAM with `env`, standard input from `input`, standard output a
 * pipe whose reading end is returned in *out; as `uid` unless it is 0. */
static pid_t start(char* const argv[], char** env, const char* input, uid_t uid, int* out) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        int in = open(input, O_RDONLY);
        dup2(in, 0);
        dup2(pipe_ends[1], 1);
        close(pipe_ends[0]);
        if (uid != 0 && (setgroups(0, NULL) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
            _exit(120);
        execve(argv[0], argv, env);
        _exit(121);
    }
    close(pipe_ends[1]);
    *out = pipe_ends[0];
    return child;
}

/* Runs to the end; gives the wait status and the output in *output. */
static int run(char* const argv[], char** env, const char* input, uid_t uid, char** output,
               size_t* size) {
    int out;
    pid_t child = start(argv, env, input, uid, &out);
    size_t capacity = 1 << 16, used = 0;
    char* data = malloc(capacity);
    ssize_t got;
    while ((got = read(out, data + used, capacity - used)) > 0) {
        used += (size_t)got;
        if (used == capacity)
            data = realloc(data, capacity *= 2);
    }
    close(out);
    int status = 0;
    waitpid(child, &status, 0);
    *output = data;
    *size = used;
    return status;
}

static void check_page(const char* name) {
    char path[512], expected_path[512], body[512];
    snprintf(path, sizeof path, "/pages/%s.env", name);
    snprintf(expected_path, sizeof expected_path, "/pages/%s.html", name);
    snprintf(body, sizeof body, "/pages/%s.body", name);
    struct stat info;
    const char* input = stat(body, &info) == 0 ? body : "/dev/null";
    char** env = read_env(path);
    size_t expected_size, size;
    char* expected = read_file(expected_path, &expected_size);
    char* argv[] = {PROGRAM, NULL};
    char* output;
    int status = run(argv, env, input, 0, &output, &size);
    char label[600];
    snprintf(label, sizeof label, "golden/%s", name);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        check(0, label, "the program did not exit with status 0");
    else
        check(expected != NULL && size == expected_size && memcmp(output, expected, size) == 0,
              label, "the page differs from the golden page");
}

/* While the program is blocked writing a page larger than the pipe, which
 * nobody reads, its Seccomp: field; then the reader leaves, and the program
 * must end with status 1 (a failed write), not a signal. */
static void check_confined(const char* name, uid_t uid) {
    static char query[32 * 1024 + 16] = "QUERY_STRING=";
    for (size_t at = strlen(query); at + 4 < sizeof query; at += 4)
        memcpy(query + at, "a=1&", 4);
    char* env[] = {query, NULL};
    char* argv[] = {PROGRAM, NULL};
    int out;
    pid_t child = start(argv, env, "/dev/null", uid, &out);
    char status_path[64], mode[64] = "unknown";
    snprintf(status_path, sizeof status_path, "/proc/%d/status", (int)child);
    for (int tries = 0; tries < 200 && strcmp(mode, "1") != 0; ++tries) {
        FILE* file = fopen(status_path, "r");
        char line[256];
        while (file != NULL && fgets(line, sizeof line, file) != NULL)
            if (sscanf(line, "Seccomp: %63s", mode) == 1)
                break;
        if (file != NULL)
            fclose(file);
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    printf("Seccomp of the program as uid %d: %s\n", (int)uid, mode);
    close(out);
    int status = 0;
    waitpid(child, &status, 0);
    char label[128];
    snprintf(label, sizeof label, "%s/strict-mode", name);
    check(strcmp(mode, "1") == 0, label, "the program is not in seccomp's strict mode");
    snprintf(label, sizeof label, "%s/reader-leaves", name);
    check(WIFEXITED(status) && WEXITSTATUS(status) == 1, label,
          "a reader leaving early did not give status 1");
}

/* The confinement's own unit tests: a forbidden call kills the process.
 * FILTER: GoogleTest's. */
static void check_unit_tests(const char* name, uid_t uid, char* filter) {
    char* argv[] = {UNIT_TESTS, filter, NULL};
    char* env[] = {NULL};
    char* output;
    size_t size;
    int status = run(argv, env, "/dev/null", uid, &output, &size);
    fwrite(output, 1, size, stdout);
    char label[128];
    snprintf(label, sizeof label, "%s/unit-tests", name);
    output = realloc(output, size + 1);
    output[size] = '\0';
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        check(0, label, "the confinement's unit tests failed");
    else
        check(strstr(output, "SKIPPED") == NULL, label,
              "the confinement's unit tests skipped under a kernel with seccomp");
}

int main(void) {
    mkdir("/proc", 0755);
    mkdir("/dev", 0755);
    mount("proc", "/proc", "proc", 0, NULL);
    mount("devtmpfs", "/dev", "devtmpfs", 0, NULL);
    int console = open("/dev/console", O_RDWR);
    dup2(console, 0);
    dup2(console, 1);
    dup2(console, 2);
    setvbuf(stdout, NULL, _IOLBF, 0);
    printf("quillorand-kernel-start\n");

    DIR* pages = opendir("/pages");
    struct dirent* entry;
    while (pages != NULL && (entry = readdir(pages)) != NULL) {
        size_t length = strlen(entry->d_name);
        if (length > 4 && strcmp(entry->d_name + length - 4, ".env") == 0) {
            entry->d_name[length - 4] = '\0';
            check_page(entry->d_name);
        }
    }
    check_confined("root", 0);
    check_confined("nobody", NOBODY);
    /* The confinement's unit tests as root and as nobody, but for the walks
     * over every descriptor number (2^20 close calls each, longer under the
     * emulator than a confined child is given to answer): the same code as
     * on x86-64, and close, their one call, is made by the other cases. */
    char* filter = "--gtest_filter=ConfinedProcess*:-*AsRoot*:*ByTheWalk:*ClosedWithoutTheList";
    check_unit_tests("root", 0, filter);
    check_unit_tests("nobody", NOBODY, filter);

    printf("%d passed, %d failed\n", passed, failed);
    printf("quillorand-kernel-end\n");
    fflush(stdout);
    sync();
    reboot(RB_POWER_OFF);
    return 0;
}
