#include "common/PageStream.h"

#include "lib/MemoryPageStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace {

template <typename T> std::string written(T value) {
    std::string memory;
    MemoryPageStream page(memory);
    page << value;
    EXPECT_TRUE(page.finish());
    return memory;
}

TEST(PageStream, WritesIntegersInPlainDecimal) {
    struct Case {
        std::int32_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {1000000, "1000000"}, // no grouping
        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"}, // no positive twin
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(c.value), c.text) << c.value;
}

TEST(PageStream, WritesDoublesWithSixSignificantDigits) {
    // Only texts every standard library agrees on: exponent digits, ties and
    // the NaN's text differ between platforms and are pinned by the pages.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1.5, "1.5"},
        {1.0, "1"}, // trailing zeros and point removed
        {31.0 / 3.0, "10.3333"},
        {-2.5, "-2.5"},
        {0.0001, "0.0001"},   // smallest exponent written without exponent form
        {123456.0, "123456"}, // largest six-digit number written in full
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(c.value), c.text) << c.value;
}

TEST(PageStream, WritesTheAverageAsThePlatformsCLibraryDoes) {
    // Exponent digits, exact ties and the NaN of 0/0: the Windows runtime's
    // texts on Windows, glibc's elsewhere.
    struct Case {
        double value;
        const char* windows;
        const char* glibc;
    } cases[] = {
        {1234567.0, "1.23457e+006", "1.23457e+06"},
        {536870912.0, "5.36871e+008", "5.36871e+08"},
        {0.00001, "1e-005", "1e-05"},
        {187.3125, "187.313", "187.312"},
        {-187.3125, "-187.313", "-187.312"},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        EXPECT_EQ(written(c.value), c.windows) << c.value;
#else
        EXPECT_EQ(written(c.value), c.glibc) << c.value;
#endif
    }
    volatile double zero = 0.0;
#ifdef _WIN32
    EXPECT_EQ(written(zero / zero), "-1.#IND");
#elif defined(QUILLORAND_NAN_TEXT)
    // The architecture's default NaN, as tests/cross/architectures.txt
    // gives its text: negative on x86, positive elsewhere.
    EXPECT_EQ(written(zero / zero), QUILLORAND_NAN_TEXT);
#endif
}

TEST(PageStream, HoldsThePageUntilFinished) {
    std::string memory;
    MemoryPageStream page(memory);
    page << "line one\n" << 'x' << "line two\n";
    EXPECT_EQ(memory, "") << "written per line instead of per buffer";
    EXPECT_TRUE(page.finish());
    EXPECT_EQ(memory, "line one\nxline two\n");
}

TEST(PageStream, KeepsEveryByteAcrossFullBuffers) {
    std::string expected;
    for (int i = 0; expected.size() < 300 * 1024; ++i)
        expected += std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
    expected += std::string("\0\x92\xA0\r\n", 5); // bytes pass unchanged
    std::string memory;
    MemoryPageStream page(memory);
    for (std::size_t at = 0; at < expected.size(); at += 1000)
        page << std::string_view(expected).substr(at, 1000);
    EXPECT_TRUE(page.finish());
    EXPECT_EQ(memory, expected);
}

TEST(PageStream, StaysFailedAfterAFailedWrite) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full on this platform";
    {
        PageStream page(full);
        page << std::string(200 * 1024, 'x'); // more than one buffer's worth
        EXPECT_TRUE(page.failed());
        page << "more";
        EXPECT_FALSE(page.finish());
    }
    std::fclose(full);
}

TEST(PageStream, ReportsAFailureThatOnlyTheLastWriteMeets) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full on this platform";
    {
        PageStream page(full);
        page << "short page";
        EXPECT_FALSE(page.failed());
        EXPECT_FALSE(page.finish());
    }
    std::fclose(full);
}

#ifdef __GLIBC__
// A C stream whose first write fails and whose later writes would all succeed:
// what reaches it after the failure shows whether the page stream kept writing.
class FlakyStream {
public:
    FlakyStream() {
        cookie_io_functions_t functions{};
        functions.write = [](void* cookie, const char* bytes, std::size_t count) -> ssize_t {
            auto* self = static_cast<FlakyStream*>(cookie);
            if (self->writes_++ == 0) {
                errno = EIO;
                return 0; // how a cookie stream's write reports an error
            }
            self->received.append(bytes, count);
            return static_cast<ssize_t>(count);
        };
        file = fopencookie(this, "w", functions);
    }
    ~FlakyStream() {
        if (file != nullptr)
            std::fclose(file);
    }
    FlakyStream(const FlakyStream&) = delete;
    FlakyStream& operator=(const FlakyStream&) = delete;

    std::FILE* file = nullptr;
    std::string received;

private:
    int writes_ = 0;
};

TEST(PageStream, WritesNothingMoreAfterItsFirstFailedWrite) {
    FlakyStream flaky;
    ASSERT_NE(flaky.file, nullptr);
    {
        PageStream page(flaky.file);
        page << std::string(100 * 1024, 'x'); // fills the buffer once: the failing write
        EXPECT_TRUE(page.failed());
        page << std::string(100 * 1024, 'y') << "the end";
        EXPECT_FALSE(page.finish());
    }
    EXPECT_TRUE(flaky.received.empty())
        << flaky.received.size() << " bytes written after the stream had failed";
}
#endif

} // namespace
