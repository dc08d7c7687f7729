#include "process/RequestArena.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// The size class of a block of `total` bytes, header included: class k holds
// 16 << k bytes. Class 1 (32 bytes) is the smallest, so that every block has
// room for its free-list link.
int sizeClassOf(std::size_t total) noexcept {
    const int sizeClass = static_cast<int>(std::bit_width((total - 1) >> 4));
    return sizeClass < 1 ? 1 : sizeClass;
}

} // namespace

RequestArena::RequestArena(void* region, std::size_t size) noexcept
    : start_(static_cast<unsigned char*>(region)), top_(start_), end_(start_ + size) {}

void* RequestArena::allocate(std::size_t size) noexcept {
    if (size > static_cast<std::size_t>(end_ - start_))
        return nullptr;
    const int sizeClass = sizeClassOf(size + headerSize);
    unsigned char* block;
    if (FreeBlock* reused = free_[sizeClass]) {
        free_[sizeClass] = reused->next;
        block = reinterpret_cast<unsigned char*>(reused) - headerSize;
    } else {
        const std::size_t blockSize = std::size_t{16} << sizeClass;
        if (blockSize > static_cast<std::size_t>(end_ - top_))
            return nullptr;
        block = top_;
        top_ += blockSize;
        std::memcpy(block, &sizeClass, sizeof sizeClass);
    }
    return block + headerSize;
}

void RequestArena::release(void* memory) noexcept {
    unsigned char* block = static_cast<unsigned char*>(memory) - headerSize;
    int sizeClass = 0;
    std::memcpy(&sizeClass, block, sizeof sizeClass);
    free_[sizeClass] = new (memory) FreeBlock{free_[sizeClass]};
}
