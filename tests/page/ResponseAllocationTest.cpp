#include "page/Response.h"

#include "lib/MemoryPageStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

// Allocations this test lets succeed before the next one fails; negative
// means no limit. Only this file's tests arm it.
static long allocationsLeft = -1;

void* operator new(std::size_t size) {
    if (allocationsLeft == 0)
        throw std::bad_alloc();
    if (allocationsLeft > 0)
        --allocationsLeft;
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
// The array forms too: sanitizer runtimes bring their own, which would not count.
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

class QueryOnly final : public Environment {
public:
    explicit QueryOnly(const char* query) : query_(query) {}
    const char* lookup(const char* name) const override {
        return std::string_view(name) == "QUERY_STRING" ? query_ : nullptr;
    }

private:
    const char* query_;
};

#if !defined(QUILLORAND_LIBRARY_WITHOUT_EXCEPTIONS)
// Where the library is built without exceptions, memory running out ends the
// program in its operator new (the request_memory tests of the built
// program); a library that cannot catch is not asked to.
TEST(ResponseAllocation, RunningOutOfMemoryAnywhereIsReportedNotThrown) {
    // Fail the first, then the second, ... allocation of a whole page, until
    // the page needs no more than are allowed; sanitizer builds also check
    // that none of the early exits leaks.
    QueryOnly environment("a=1&b=<2>&=&c=3+4&d");
    ResponseStatus status = outOfMemory;
    long allowed = 0;
    for (; status == outOfMemory && allowed < 10000; ++allowed) {
        std::string memory;
        MemoryPageStream page(memory);
        allocationsLeft = allowed;
        status = writeResponse(page, environment);
        allocationsLeft = -1;
    }
    EXPECT_EQ(status, responseWritten);
    EXPECT_GT(allowed, 5) << "the page seems to allocate nothing: is the limit working?";
}
#endif

TEST(ResponseAllocation, AFailedWriteIsReported) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full on this platform";
    {
        PageStream page(full);
        EXPECT_EQ(writeResponse(page, QueryOnly("x=1")), writeFailed);
    }
    std::fclose(full);
    std::string memory;
    MemoryPageStream page(memory);
    EXPECT_EQ(writeResponse(page, QueryOnly("x=1")), responseWritten);
}

} // namespace
