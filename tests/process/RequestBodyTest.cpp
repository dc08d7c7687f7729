/*
 * Checks how the length of a request body is worked out from two header texts, and that discarding
 * a body takes no more than that length. Two tables pair the texts, null for an unset one, with
 * the expected length, or nullopt where there is none. The last test discards a given count of
 * bytes from an input and compares what is left. The tests share no state and may run in any
 * order.
 */
#include "process/RequestBody.h"

#include "lib/LeftAfterDiscarding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace {

TEST(RequestBody, OnlyAPlainDecimalNumberIsALength) {
    // Larger numbers must stop at this value, not wrap: 18446744073709551616 is one more and would
    // wrap to 0, making a huge body look empty.
    constexpr std::uint64_t largest = UINT64_MAX;
    const struct {
        const char* value;
        // nullopt is not 0: "0" declares an empty body, while "" declares nothing.
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"0", 0},
        {"7", 7},
        {"007", 7},
        {"65536", 65536},
        {"18446744073709551615", largest},
        {"18446744073709551616", largest},
        {"99999999999999999999999999", largest},
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+7", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"7x", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"7\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contentLength(c.value), c.length)
            << '"' << (c.value ? c.value : "(unset)") << '"';
}

TEST(RequestBody, OnlyAChunkedBodyWithoutALengthIsReadToTheEnd) {
    // The same value as a length too large to hold, so either one means reading until the input
    // ends.
    constexpr std::uint64_t toTheEnd = UINT64_MAX;
    // A valid length wins; otherwise the last coding that is not empty decides. "gzip, chunked,
    // ,\t," comes down to gzip then chunked and is read to the end; "chunked, , gzip," ends in
    // gzip and gives none.
    const struct {
        const char* contentLength;
        const char* transferEncoding;
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"7", nullptr, 7},
        {"7", "chunked", 7}, // a length, when the host gives one, is the body's
        {"7", "identity", 7},
        {nullptr, "chunked", toTheEnd},
        {"", "chunked", toTheEnd},
        {"x", "gzip, chunked", toTheEnd},
        {nullptr, "CHUNKED", toTheEnd},
        {nullptr, "gzip,chunked", toTheEnd},
        {nullptr, " \tChunked\t ", toTheEnd},
        {"-1", "deflate ,  chunked", toTheEnd},
        // A length of exactly -1: a body of unknown length (Go's convention).
        {"-1", nullptr, toTheEnd},
        {"-1", "identity", toTheEnd},
        {"-01", nullptr, std::nullopt},
        {" -1", nullptr, std::nullopt},
        {"-1 ", nullptr, std::nullopt},
        {"-2", nullptr, std::nullopt},
        {"-10", nullptr, std::nullopt},
        // Empty elements of a list are no codings (RFC 9110, 5.6.1).
        {" 3", "chunked,", toTheEnd},
        {nullptr, "chunked, ", toTheEnd},
        {nullptr, "gzip, chunked, ,\t,", toTheEnd},
        {nullptr, ",chunked", toTheEnd},
        {nullptr, ",,", std::nullopt},
        {nullptr, "chunked, , gzip,", std::nullopt},
        // Any other coding frames no body: without a length there is none.
        {nullptr, "", std::nullopt},
        {nullptr, " ", std::nullopt},
        {nullptr, "identity", std::nullopt},
        {"abc", "gzip", std::nullopt},
        {"+3", "chunked, gzip", std::nullopt},
        {nullptr, "chunkedx", std::nullopt},
        {nullptr, "xchunked", std::nullopt},
        {nullptr, "chunked;q=1", std::nullopt},
        {nullptr, "chunk", std::nullopt},
        {nullptr, "chunked ed", std::nullopt},
        {nullptr, nullptr, std::nullopt},
        {"", nullptr, std::nullopt}, // Python's http.server: the client's own socket
    };
    for (const auto& c : cases)
        EXPECT_EQ(requestBodyLength(c.contentLength, c.transferEncoding), c.length)
            << (c.contentLength ? c.contentLength : "(unset)") << " / "
            << (c.transferEncoding ? c.transferEncoding : "(unset)");
}

TEST(RequestBody, ReadsExactlyTheDeclaredLengthAcrossChunks) {
    // Longer than one read's chunk, so that the count carries over.
    const std::string body(100000, 'b');
    EXPECT_EQ(leftAfterDiscarding(body + "rest", body.size()), "rest");
    // The count is 100002, so "re" goes too; a last read not cut to the remaining count would take
    // "st" as well.
    EXPECT_EQ(leftAfterDiscarding(body + "rest", body.size() + 2), "st");
    // One byte more is declared than arrives: the end of input must end the loop.
    EXPECT_EQ(leftAfterDiscarding(body, body.size() + 1), "");
    EXPECT_EQ(leftAfterDiscarding("abc", 0), "abc");
    EXPECT_EQ(leftAfterDiscarding("", 10), "");
}

} // namespace
