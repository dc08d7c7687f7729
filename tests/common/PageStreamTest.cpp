#include "common/PageStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace {

template <typename T> std::string written(T value) {
    std::string memory;
    PageStream page(memory);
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

TEST(PageStream, HoldsThePageUntilFinished) {
    std::string memory;
    PageStream page(memory);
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
    PageStream page(memory);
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

} // namespace
