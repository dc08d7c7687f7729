// Holds the request body rule against a model of its own, written from the
// standards rather than from the program: how much of standard input is the
// body for a CONTENT_LENGTH the host set (RFC 3875, 4.1.2; -1 as Go's CGI
// and FastCGI transports pass a length not known) and a Transfer-Encoding
// it passed on (RFC 9112, 6.3; lists as RFC 9110, 5.6.1), and that
// discarding it reads exactly that much of the input.
//
// Input: one byte of flags (1: CONTENT_LENGTH set, 2: HTTP_TRANSFER_ENCODING
// set), then the two values and the input stream's bytes in that order,
// separated by zero bytes.

#include "lib/LeftAfterDiscarding.h"
#include "process/RequestBody.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model {

constexpr std::uint64_t toTheEnd = UINT64_MAX;

// CONTENT_LENGTH = 1*digit. A count past 64 bits is more than any input
// holds: it reads as the largest one.
std::optional<std::uint64_t> declaredLength(const std::optional<std::string>& value) {
    if (!value || value->empty() || value->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // Compared as digits: without its leading zeros, a number of more
    // digits, or of as many and greater, is past the largest count.
    const std::string largest = std::to_string(toTheEnd);
    const auto significant = value->find_first_not_of('0');
    const std::string digits = significant == std::string::npos ? "0" : value->substr(significant);
    if (digits.size() > largest.size() || (digits.size() == largest.size() && digits > largest))
        return toTheEnd;
    return std::stoull(digits);
}

// The list's elements without the optional white space around them, the
// empty ones left out.
std::vector<std::string> listElements(const std::string& list) {
    std::vector<std::string> elements;
    std::string element;
    auto keep = [&] {
        const auto first = element.find_first_not_of(" \t");
        if (first != std::string::npos)
            elements.push_back(element.substr(first, element.find_last_not_of(" \t") - first + 1));
        element.clear();
    };
    for (char c : list) {
        if (c == ',')
            keep();
        else
            element += c;
    }
    keep();
    return elements;
}

bool isChunked(std::string coding) {
    for (char& c : coding)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return coding == "chunked";
}

// A length the host declared is the body's; "-1" (Go's convention for a
// length not known) and a body the client framed as chunked (its final
// coding) go to the end of the input; else none.
std::optional<std::uint64_t> bodyLength(const std::optional<std::string>& contentLength,
                                        const std::optional<std::string>& transferEncoding) {
    if (auto length = declaredLength(contentLength))
        return length;
    if (contentLength == std::string("-1"))
        return toTheEnd;
    if (transferEncoding) {
        const auto codings = listElements(*transferEncoding);
        if (!codings.empty() && isChunked(codings.back()))
            return toTheEnd;
    }
    return std::nullopt;
}

} // namespace model

namespace {

[[noreturn]] void fail(const char* what, const std::optional<std::string>& contentLength,
                       const std::optional<std::string>& transferEncoding) {
    std::fprintf(stderr, "request body check failed: %s (CONTENT_LENGTH %s, TE %s)\n", what,
                 contentLength ? contentLength->c_str() : "(unset)",
                 transferEncoding ? transferEncoding->c_str() : "(unset)");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t first = bytes.find('\0');
    const std::size_t second =
        first == std::string_view::npos ? first : bytes.find('\0', first + 1);
    const std::string contentLengthText(bytes.substr(0, first));
    const std::string transferEncodingText(first == std::string_view::npos
                                               ? std::string_view()
                                               : bytes.substr(first + 1, second - first - 1));
    const std::string input(second == std::string_view::npos ? std::string_view()
                                                             : bytes.substr(second + 1));
    std::optional<std::string> contentLength, transferEncoding;
    if (data[0] & 1)
        contentLength = contentLengthText;
    if (data[0] & 2)
        transferEncoding = transferEncodingText;

    const auto expected = model::bodyLength(contentLength, transferEncoding);
    const auto got = requestBodyLength(contentLength ? contentLength->c_str() : nullptr,
                                       transferEncoding ? transferEncoding->c_str() : nullptr);
    if (got != expected)
        fail("another length", contentLength, transferEncoding);
    if (got) {
        const std::size_t taken =
            *got < input.size() ? static_cast<std::size_t>(*got) : input.size();
        if (leftAfterDiscarding(input, *got) != input.substr(taken))
            fail("the body discarded was not the length's", contentLength, transferEncoding);
    }
    return 0;
}
