/* A Windows web server around civetweb that serves a folder and runs
 * Quillorand.exe in it as a CGI program: civetweb starts it with
 * CreateProcess and an ANSI environment block, as on a Windows server.
 * It listens on 127.0.0.1 only and runs until it is stopped.
 *
 * usage: civetweb-host.exe ROOT PORT */
#include <civetweb.h>
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: civetweb-host.exe ROOT PORT\n");
        return 2;
    }
    char ports[64];
    snprintf(ports, sizeof ports, "127.0.0.1:%s", argv[2]);
    const char* options[] = {"document_root", argv[1], "listening_ports", ports, "cgi_pattern",
                             "**.exe$",       NULL};
    mg_init_library(0);
    struct mg_callbacks callbacks = {0};
    if (mg_start(&callbacks, NULL, options) == NULL) {
        fprintf(stderr, "civetweb did not start on %s\n", ports);
        return 1;
    }
    for (;;)
        Sleep(INFINITE);
}
