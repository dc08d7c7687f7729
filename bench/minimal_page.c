/* The floor for a CGI program: writes a page of PAGE_BYTES bytes with one
 * write and ends. Linked statically, like the program it is compared with.
 * Built with -DCONFINED, it enters seccomp's strict mode before the write
 * and ends by the exit call, as the confined program does: the floor of a
 * confined C program. With -DPROTECTED too, it first makes the calls the
 * program makes for its own protections before it confines itself: the
 * signals that would end it ignored, its two streams' flags read, every
 * other descriptor closed. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#ifdef PROTECTED
#include <fcntl.h>
#include <signal.h>
#endif
#ifdef CONFINED
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

int main(void) {
    const char* size = getenv("PAGE_BYTES");
    size_t bytes = size ? (size_t)strtoul(size, NULL, 10) : 0;
    char* page = malloc(bytes + 1);
    if (page == NULL)
        return 1;
    memset(page, 'x', bytes);
#ifdef PROTECTED
    if (signal(SIGPIPE, SIG_IGN) == SIG_ERR || signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
        fcntl(0, F_GETFL) == -1 || fcntl(1, F_GETFL) == -1 ||
        syscall(SYS_close_range, 2U, ~0U, 0U) != 0)
        return 1;
#endif
#ifdef CONFINED
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT, 0, 0, 0) != 0)
        return 1;
    int status = write(1, page, bytes) == (ssize_t)bytes ? 0 : 1;
    for (;;)
        syscall(SYS_exit, status);
#else
    return write(1, page, bytes) == (ssize_t)bytes ? 0 : 1;
#endif
}
