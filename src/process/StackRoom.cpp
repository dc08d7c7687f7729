#include "process/StackRoom.h"

#if defined(__linux__)

#include <cstdint>
#include <cstring>

#include <sys/auxv.h>
#include <sys/resource.h>

bool stackCanGrowBy(std::size_t bytes) noexcept {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    // The program's file name is the last thing the kernel put on the
    // stack, just below its top; the kernel counts the stack's size from
    // there down to its lowest page.
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the auxiliary vector's address
    const auto* fileName = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    const std::uintptr_t page = getauxval(AT_PAGESZ);
    if (fileName == nullptr || page == 0 || (page & (page - 1)) != 0)
        return true;
    const auto nameEnd = reinterpret_cast<std::uintptr_t>(fileName) + std::strlen(fileName) + 1;
    const std::uintptr_t top = (nameEnd + page - 1) & ~(page - 1);
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here >= top)
        return true;
    const std::uintptr_t lowest = (here - bytes) & ~(page - 1);
    return here > bytes && top - lowest <= limit.rlim_cur;
}

#else

bool stackCanGrowBy(std::size_t) noexcept {
    return true;
}

#endif
