/* The Windows stand-in for Quillorand.exe behind a Windows web server: saves
 * the environment block the server gave it, in the ANSI code page as the
 * program reads it, to CAPTURE_FILE (one NAME=value a line, for the checks)
 * and CAPTURE_FILE.block (the block itself, for env_replay_windows.exe);
 * then runs REAL_PROGRAM with the same command line, environment and
 * standard handles, and exits with its status. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static size_t block_size(const char* block) {
    const char* end = block;
    while (*end != '\0')
        end += strlen(end) + 1;
    return (size_t)(end - block) + 1;
}

static int save(const char* name, const char* block, size_t size, int as_lines) {
    FILE* out = fopen(name, "wb");
    if (out == NULL)
        return 0;
    if (as_lines) {
        for (const char* variable = block; *variable != '\0'; variable += strlen(variable) + 1)
            fprintf(out, "%s\n", variable);
    } else {
        fwrite(block, 1, size, out);
    }
    return fclose(out) == 0;
}

int main(void) {
    char* block = GetEnvironmentStringsA();
    size_t size = block_size(block);
    if (!save(CAPTURE_FILE, block, size, 1) || !save(CAPTURE_FILE ".block", block, size, 0))
        return 1;
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE handles[] = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
    for (int i = 0; i < 3; ++i)
        SetHandleInformation(handles[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(REAL_PROGRAM, GetCommandLineA(), NULL, NULL, TRUE, 0, NULL, NULL, &startup,
                        &process))
        return 1;
    DWORD status = 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    return (int)status;
}
