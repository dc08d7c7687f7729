/*
 * Checks, against fixed 64 KiB regions, that a RequestArena hands out aligned blocks that do not
 * overlap, takes released blocks back for reuse, and answers nullptr when a request does not fit.
 * Each test builds its own arena over its own static buffer, so no state passes between tests.
 * Reuse is observed from outside, through used() and through the addresses that allocate() returns
 * after release().
 */
#include "process/RequestArena.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Region {
    // The strictest alignment on the buffer itself lets the tests check absolute addresses, not
    // just offsets from its start.
    alignas(std::max_align_t) unsigned char bytes[64 * 1024];
};

bool aligned(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t) == 0;
}

TEST(RequestArena, BlocksAreAlignedDistinctAndInsideTheRegion) {
    static Region region;
    RequestArena arena(region.bytes, sizeof region.bytes);
    std::vector<unsigned char*> blocks;
    for (std::size_t size : {0, 1, 15, 16, 17, 100, 1000, 4000}) {
        auto* block = static_cast<unsigned char*>(arena.allocate(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_TRUE(aligned(block)) << size;
        EXPECT_TRUE(arena.holds(block));
        // Each block is filled with its own index, so an overlap shows up as a foreign number.
        // Block 0 has size 0 and gets no bytes.
        std::memset(block, static_cast<int>(blocks.size()), size);
        blocks.push_back(block);
    }
    // Filling each block left the others as they were.
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 100, 1000, 4000};
    // sizes must list the same values in the same order as the loop that allocated, since
    // blocks[i] is read for sizes[i] bytes.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t at = 0; at < sizes[i]; ++at)
            ASSERT_EQ(blocks[i][at], i) << "block " << i << " byte " << at;
    int elsewhere = 0;
    EXPECT_FALSE(arena.holds(&elsewhere));
}

TEST(RequestArena, ReleasedBlocksAreHandedOutAgainBeforeTheRegionGrows) {
    static Region region;
    RequestArena arena(region.bytes, sizeof region.bytes);
    // This block stays allocated through all rounds, so reuse cannot come from an arena that
    // starts over once it is empty.
    void* kept = arena.allocate(500);
    // A parameter at a time, as the page takes them: once every shape has
    // been seen, the region stops growing.
    auto oneParameter = [&arena](int length) {
        void* parameter = arena.allocate(static_cast<std::size_t>(length));
        void* joined = arena.allocate(static_cast<std::size_t>(length - 1));
        arena.release(joined);
        arena.release(parameter);
    };
    for (int length = 40; length < 80; ++length)
        oneParameter(length);
    const std::size_t used = arena.used();
    // 40 + round % 40 repeats the lengths 40 to 79 of the warm-up loop, so no round asks for a new
    // size.
    for (int round = 0; round < 1000; ++round)
        oneParameter(40 + round % 40);
    EXPECT_EQ(arena.used(), used);
    arena.release(kept);
}

TEST(RequestArena, EvenAnEmptyBlockLeavesItsNeighbourIntact) {
    static Region region;
    RequestArena arena(region.bytes, sizeof region.bytes);
    void* empty = arena.allocate(0);
    void* next = arena.allocate(16);
    arena.release(empty);
    arena.release(next);
    EXPECT_EQ(arena.allocate(16), next);
    EXPECT_EQ(arena.allocate(0), empty);
}

TEST(RequestArena, AFullRegionSaysSoInsteadOfOverrunning) {
    static Region region;
    RequestArena arena(region.bytes, sizeof region.bytes);
    EXPECT_EQ(arena.allocate(sizeof region.bytes), nullptr);
    EXPECT_EQ(arena.allocate(SIZE_MAX), nullptr);
    // Adding 16 bytes of header to SIZE_MAX - 8 would wrap round to 7, which would look like a
    // tiny request that fits.
    EXPECT_EQ(arena.allocate(SIZE_MAX - 8), nullptr);
    // 32752 bytes plus the 16-byte header take exactly half the region. The next request, 32768
    // plus a header, is then 16 bytes too large for the other half.
    void* half = arena.allocate(sizeof region.bytes / 2 - 16);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(arena.allocate(sizeof region.bytes / 2), nullptr);
    arena.release(half);
    EXPECT_NE(arena.allocate(sizeof region.bytes / 2 - 16), nullptr);
    // Nothing reserved yet: nothing handed out.
    EXPECT_EQ(RequestArena().allocate(1), nullptr);
}

TEST(RequestArena, ABlockThatFilledTheRegionIsHandedOutAgain) {
    // The largest block the region holds, header included, over and over:
    // each release must make it whole again, for any size of its class.
    static Region region;
    RequestArena arena(region.bytes, sizeof region.bytes);
    constexpr std::size_t whole = sizeof region.bytes - 16;
    // 65536 / 2 - 15 is 32753. With its header that makes 32769, one byte more than half the
    // region, so this smaller request also has to occupy all of it.
    for (std::size_t size : {whole, whole, sizeof region.bytes / 2 - 15, whole}) {
        void* block = arena.allocate(size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(arena.allocate(1), nullptr) << "the region was full";
        std::memset(block, 0x5a, size);
        arena.release(block);
    }
    EXPECT_EQ(arena.used(), sizeof region.bytes);
}

} // namespace
