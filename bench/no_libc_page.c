/* The limit of a CGI program: no C library at all, on x86-64. _start writes
 * PAGE_BYTES bytes (given when it is compiled) with one write and ends by
 * the exit call: what is left of a start is the kernel's exec, the page
 * faults and the two system calls. */
#ifndef PAGE_BYTES
#error "compile with -DPAGE_BYTES=N"
#endif

static char page[PAGE_BYTES];

static long call3(long number, long a, long b, long c) {
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c)
                     : "rcx", "r11", "memory");
    return result;
}

void _start(void) {
    for (long i = 0; i < PAGE_BYTES; ++i)
        page[i] = 'x';
    long written = call3(1 /* write */, 1, (long)page, PAGE_BYTES);
    for (;;)
        call3(60 /* exit */, written == PAGE_BYTES ? 0 : 1, 0, 0);
}
