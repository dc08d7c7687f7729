#include "process/RequestMemory.h"

#include "process/Confinement.h"
#include "process/RequestArena.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

extern char** environ;

namespace {

RequestArena arena;
bool reserved = false;

std::size_t environmentBytes() noexcept {
    std::size_t total = 0;
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable)
        total += std::strlen(*variable) + 1;
    return total;
}

} // namespace

void* reserveRequestMemory(std::size_t ownBytes) noexcept {
    constexpr std::size_t alignment = alignof(std::max_align_t);
    const std::size_t ownRoom = (ownBytes + alignment - 1) / alignment * alignment;
    // The address space or the data may be limited (ulimit -v, -d): ask for
    // less until the system agrees, down to a page for new. The pages are
    // only reserved, never committed up front.
    for (std::size_t size = requestMemoryFor(environmentBytes()); size >= 4096; size /= 2) {
        void* region = mmap(nullptr, ownRoom + size, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region != MAP_FAILED) {
            arena = RequestArena(static_cast<unsigned char*>(region) + ownRoom, size);
            reserved = true;
            return region;
        }
    }
    // Nothing: new has no memory either, and ends the request.
    reserved = true;
    return nullptr;
}

// The replaceable forms: the array ones and the sized deletes would reach
// these by default, but say so, whatever the library does.
void* operator new(std::size_t size) {
    if (void* block = reserved ? arena.allocate(size) : std::malloc(size == 0 ? 1 : size))
        return block;
    // Out of memory, the request ends where it is, with status 2: what the
    // page stream still holds is dropped, as after any failure. No exception
    // is made: its object would come from malloc, which may need the system
    // for memory, and a confined process may make no call but read, write
    // and exit. Ending it by the exit call alone holds confined or not.
    endConfinedProcess(2);
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void operator delete(void* block) noexcept {
    if (arena.holds(block))
        arena.release(block);
    else
        std::free(block);
}

void operator delete[](void* block) noexcept {
    operator delete(block);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    operator delete(block);
}
