#include "process/ReadOnlyRelocations.h"

#if defined(__linux__) && !defined(__GLIBC__)

#include <cstdint>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>

void protectRelocatedData() noexcept {
    // The kernel hands the headers' address over as a number.
    const std::uintptr_t address = getauxval(AT_PHDR);
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(address);
    const std::uintptr_t count = getauxval(AT_PHNUM);
    const std::uintptr_t page = getauxval(AT_PAGESZ);
    if (headers == nullptr || page == 0)
        return;
    // Where the program was loaded: the headers' address less the address
    // they were linked at (0 for a program linked where it runs).
    std::uintptr_t base = 0;
    for (std::uintptr_t i = 0; i < count; ++i)
        if (headers[i].p_type == PT_PHDR)
            base = address - headers[i].p_vaddr;
    for (std::uintptr_t i = 0; i < count; ++i) {
        if (headers[i].p_type != PT_GNU_RELRO)
            continue;
        // Whole pages only, as the dynamic loader does it: the linker pads
        // the segment to its last page, and a page it shares with writable
        // data stays writable.
        const std::uintptr_t start = (base + headers[i].p_vaddr) & ~(page - 1);
        const std::uintptr_t end = (base + headers[i].p_vaddr + headers[i].p_memsz) & ~(page - 1);
        if (end <= start)
            continue;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): a page's address
        void* first = reinterpret_cast<void*>(start);
        mprotect(first, end - start, PROT_READ);
    }
}

#else

void protectRelocatedData() noexcept {}

#endif
