/* The Windows stand-in for Quillorand.exe behind a Windows web server: saves
 * the environment block the server gave it, in the ANSI code page as the
 * program reads it, to CAPTURE_FILE (one NAME=value a line, for the checks)
 * and CAPTURE_FILE.block (the block itself, for env_replay_windows.exe);
 * then runs REAL_PROGRAM with the same command line, environment and
 * standard handles, and exits with its status. Every run is accounted for
 * in LEDGER_FILE, as tests/servers/env_capture.c keeps it: "start PID
 * QUERY_STRING" before, "end PID STATUS SIGNAL WRITTEN READ MS QUERY_STRING"
 * after (no signal on Windows: 0), PID its Windows number after a w. */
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

/* Appends one line to the ledger, under a lock of the whole file: the
 * other runs' stand-ins append to it at the same time, and Wine need not
 * make a write for appending land whole at the end. */
static int record(const char* line) {
    HANDLE ledger = CreateFileA(LEDGER_FILE, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ledger == INVALID_HANDLE_VALUE)
        return 0;
    OVERLAPPED whole_file;
    ZeroMemory(&whole_file, sizeof whole_file);
    BOOL locked = LockFileEx(ledger, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole_file);
    DWORD written = 0;
    BOOL whole = locked && SetFilePointer(ledger, 0, NULL, FILE_END) != INVALID_SET_FILE_POINTER &&
                 WriteFile(ledger, line, (DWORD)strlen(line), &written, NULL) &&
                 written == strlen(line);
    if (locked)
        UnlockFileEx(ledger, 0, MAXDWORD, MAXDWORD, &whole_file);
    return CloseHandle(ledger) && whole;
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
    char query[4096] = "(unset)";
    DWORD query_length = GetEnvironmentVariableA("QUERY_STRING", query, sizeof query);
    if (query_length >= sizeof query)
        query[sizeof query - 1] = '\0';
    else if (query_length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        strcpy(query, "(unset)");
    char line[4200];
    /* The process's Windows number, marked as one: not a Linux process's. */
    snprintf(line, sizeof line, "start\tw%lu\t%s\n", (unsigned long)GetCurrentProcessId(), query);
    if (!record(line))
        return 1;
    ULONGLONG started = GetTickCount64();
    PROCESS_INFORMATION process;
    if (!CreateProcessA(REAL_PROGRAM, GetCommandLineA(), NULL, NULL, TRUE, 0, NULL, NULL, &startup,
                        &process))
        return 1;
    DWORD status = 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    IO_COUNTERS io;
    ZeroMemory(&io, sizeof io);
    GetProcessIoCounters(process.hProcess, &io);
    snprintf(line, sizeof line, "end\tw%lu\t%lu\t0\t%llu\t%llu\t%llu\t%s\n",
             (unsigned long)GetCurrentProcessId(), (unsigned long)status, io.WriteTransferCount,
             io.ReadTransferCount, GetTickCount64() - started, query);
    if (!record(line) && status == 0)
        status = 1;
    return (int)status;
}
