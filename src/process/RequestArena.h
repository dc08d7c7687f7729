#pragma once

#include <cstddef>
#include <cstdint>

// The memory of one request, carved out of a region reserved up front, so
// that once the program is confined it never asks the system for memory.
//
// Blocks come in power-of-two sizes from 32 bytes, each led by a 16-byte
// header naming its size class. A released block goes onto its class's free
// list and is handed out again before the region grows: the page's values
// are short-lived and come in a few shapes (the query, its copy, one
// parameter and its name and value), so the region used stays a small
// multiple of the longest text.
class RequestArena {
public:
    RequestArena() noexcept = default;
    // Hands out memory from `size` bytes at `region`, which must be aligned
    // for any object (alignof(std::max_align_t)).
    RequestArena(void* region, std::size_t size) noexcept;

    // A block of at least `size` bytes, aligned for any object; nullptr
    // when the region cannot hold it.
    [[nodiscard]] void* allocate(std::size_t size) noexcept;
    // Gives back a block that allocate() handed out.
    void release(void* block) noexcept;

    [[nodiscard]] bool holds(const void* block) const noexcept {
        // As addresses: the block may be any pointer, not one into the region.
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        return at >= reinterpret_cast<std::uintptr_t>(start_) &&
               at < reinterpret_cast<std::uintptr_t>(end_);
    }
    // How many bytes of the region have been handed out at one time or another.
    [[nodiscard]] std::size_t used() const noexcept {
        return static_cast<std::size_t>(top_ - start_);
    }

private:
    static constexpr std::size_t headerSize = 16;
    static constexpr int classCount = 64;

    struct FreeBlock {
        FreeBlock* next;
    };

    unsigned char* start_ = nullptr;
    unsigned char* top_ = nullptr;
    unsigned char* end_ = nullptr;
    FreeBlock* free_[classCount] = {};
};
