#include "process/ReadOnlyRelocations.h"

#if defined(__linux__) && !defined(__GLIBC__)

#include <cstdint>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>

namespace {

// The program's own headers, where the C library found it loaded (its
// base: from PT_PHDR, or from the dynamic section where the linker wrote no
// PT_PHDR, as GNU ld does for i386).
int protectProgram(dl_phdr_info* program, std::size_t, void* protectedAll) {
    const std::uintptr_t page = getauxval(AT_PAGESZ);
    if (page == 0) {
        *static_cast<bool*>(protectedAll) = false;
        return 1;
    }
    for (ElfW(Half) i = 0; i < program->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = program->dlpi_phdr[i];
        if (header.p_type != PT_GNU_RELRO)
            continue;
        // Whole pages only, as the dynamic loader does it: the linker pads
        // the segment to its last page, and a page it shares with writable
        // data stays writable.
        const std::uintptr_t start = (program->dlpi_addr + header.p_vaddr) & ~(page - 1);
        const std::uintptr_t end =
            (program->dlpi_addr + header.p_vaddr + header.p_memsz) & ~(page - 1);
        if (end <= start)
            continue;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): a page's address
        void* first = reinterpret_cast<void*>(start);
        if (mprotect(first, end - start, PROT_READ) != 0)
            *static_cast<bool*>(protectedAll) = false;
    }
    return 1; // the program is the first object, and a static one the only one
}

} // namespace

bool protectRelocatedData() noexcept {
    bool protectedAll = true;
    dl_iterate_phdr(protectProgram, &protectedAll);
    return protectedAll;
}

#else

bool protectRelocatedData() noexcept {
    return true;
}

#endif
