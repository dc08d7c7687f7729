/* Stands in for Quillorand.exe (or for the Wine loader that runs the Windows
 * build) behind a web server: saves the environment the server passed (one
 * NAME=value a line, in CAPTURE_FILE) and then runs REAL_PROGRAM with the
 * same arguments and exactly that environment, so that a test can run the
 * program again under `env -i` and expect the very same page. The user the
 * program runs as goes into CAPTURE_FILE.uid, and what its standard input
 * is (pipe, socket, file, none, other) into CAPTURE_FILE.stdin. While the
 * file CAPTURE_OFF exists (a burst), it runs REAL_PROGRAM at once. */
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    (void)argc;
    argv[0] = REAL_PROGRAM;
#ifdef CAPTURE_OFF
    if (access(CAPTURE_OFF, F_OK) == 0) {
        execve(REAL_PROGRAM, argv, environ);
        return 1;
    }
#endif
    FILE* out = fopen(CAPTURE_FILE, "w");
    if (out == NULL)
        return 1;
    for (char** variable = environ; *variable != NULL; ++variable)
        fprintf(out, "%s\n", *variable);
    if (fclose(out) != 0)
        return 1;
    FILE* uid = fopen(CAPTURE_FILE ".uid", "w");
    if (uid == NULL || fprintf(uid, "%u\n", (unsigned)getuid()) < 0 || fclose(uid) != 0)
        return 1;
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
    if (stdin_kind == NULL || fprintf(stdin_kind, "%s\n", kind) < 0 || fclose(stdin_kind) != 0)
        return 1;
    execve(REAL_PROGRAM, argv, environ);
    return 1;
}
