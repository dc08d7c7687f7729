/* The floor of a CGI program serving the program's own page: the page's
 * bytes, taken into the binary as they are (PAGE_FILE, given when it is
 * compiled), written with one write. Linked as the C floors are, against
 * the C library it is compiled for. */
#include <unistd.h>

#ifndef PAGE_FILE
#error "compile with -DPAGE_FILE='\"path\"'"
#endif

__asm__(".section .rodata\n"
        ".global fixed_page\n"
        "fixed_page:\n"
        ".incbin \"" PAGE_FILE "\"\n"
        ".global fixed_page_end\n"
        "fixed_page_end:\n"
        ".previous\n");
extern const char fixed_page[], fixed_page_end[];

int main(void) {
    const ssize_t bytes = fixed_page_end - fixed_page;
    return write(1, fixed_page, (size_t)bytes) == bytes ? 0 : 1;
}
