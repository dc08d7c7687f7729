/* Runs PROGRAM as a Windows process with exactly the environment block in
 * BLOCK_FILE (as env_capture_windows.exe saved it), standard input from
 * NUL and its output on ours, and exits with its status: the page the
 * program writes for the environment a Windows web server gave it.
 *
 * usage: env_replay_windows.exe BLOCK_FILE PROGRAM */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: env_replay_windows.exe BLOCK_FILE PROGRAM\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL)
        return 1;
    static char block[1 << 22];
    size_t size = fread(block, 1, sizeof block - 2, in);
    fclose(in);
    block[size] = block[size + 1] = '\0'; /* a block always ends in two */
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
    startup.hStdInput = CreateFileA("NUL", GENERIC_READ, 0, &inherited, OPEN_EXISTING, 0, NULL);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    SetHandleInformation(startup.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(startup.hStdError, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(argv[2], NULL, NULL, NULL, TRUE, 0, block, NULL, &startup, &process))
        return 1;
    DWORD status = 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    return (int)status;
}
