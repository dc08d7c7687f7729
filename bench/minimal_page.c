/* The floor for a CGI program: writes a page of PAGE_BYTES bytes with one
 * write and ends. Linked statically, like the program it is compared with. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(void) {
    const char* size = getenv("PAGE_BYTES");
    size_t bytes = size ? (size_t)strtoul(size, NULL, 10) : 0;
    char* page = malloc(bytes + 1);
    if (page == NULL)
        return 1;
    memset(page, 'x', bytes);
    return write(1, page, bytes) == (ssize_t)bytes ? 0 : 1;
}
