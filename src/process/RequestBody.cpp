#include "process/RequestBody.h"

#include <cstddef>
#include <limits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

std::optional<std::uint64_t> contentLength(const char* value) noexcept {
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t length = 0;
    for (const char* at = value; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9')
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(*at - '0');
        length = length > (largest - digit) / 10u ? largest : length * 10u + digit;
    }
    return length;
}

namespace {

bool isWhitespace(char c) noexcept {
    return c == ' ' || c == '\t';
}

char lowerCase(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool endsInChunked(const char* transferEncoding) noexcept {
    if (transferEncoding == nullptr)
        return false;
    // The last coding of the list: its last element that is not empty once
    // the spaces and tabs around it are gone, since empty elements of a list
    // do not count (RFC 9110, 5.6.1).
    const char* first = transferEncoding;
    const char* end = transferEncoding;
    for (const char* element = transferEncoding;;) {
        const char* elementEnd = element;
        while (*elementEnd != '\0' && *elementEnd != ',')
            ++elementEnd;
        const char* from = element;
        const char* to = elementEnd;
        while (from < to && isWhitespace(*from))
            ++from;
        while (to > from && isWhitespace(to[-1]))
            --to;
        if (from < to) {
            first = from;
            end = to;
        }
        if (*elementEnd == '\0')
            break;
        element = elementEnd + 1;
    }
    constexpr char chunked[] = "chunked";
    if (end - first != static_cast<std::ptrdiff_t>(sizeof chunked - 1))
        return false;
    for (std::size_t i = 0; i < sizeof chunked - 1; ++i)
        if (lowerCase(first[i]) != chunked[i])
            return false;
    return true;
}

std::optional<std::uint64_t> requestBodyLength(const char* contentLengthValue,
                                               const char* transferEncoding) noexcept {
    if (auto length = contentLength(contentLengthValue))
        return length;
    constexpr std::uint64_t toTheEnd = std::numeric_limits<std::uint64_t>::max();
    const bool unknownLength = contentLengthValue != nullptr && contentLengthValue[0] == '-' &&
                               contentLengthValue[1] == '1' && contentLengthValue[2] == '\0';
    if (unknownLength || endsInChunked(transferEncoding))
        return toTheEnd;
    return std::nullopt;
}

void discardRequestBody(std::FILE* in, std::uint64_t length, char* room,
                        std::size_t roomSize) noexcept {
    if (length == 0)
        return;
#ifdef _WIN32
    // Text mode would end the input at a 0x1A byte and count CR LF as one.
    if (_setmode(_fileno(in), _O_BINARY) == -1)
        return;
    // Unbuffered, each read asks the system for no more than is left of the
    // body: a buffered stream would read ahead past it.
    if (std::setvbuf(in, nullptr, _IONBF, 0) != 0)
        return;
#endif
    while (length > 0) {
        std::size_t wanted = length < roomSize ? static_cast<std::size_t>(length) : roomSize;
#ifdef _WIN32
        std::size_t got = std::fread(room, 1, wanted, in);
        if (got == 0)
            return;
#else
        // The system's read itself, on the stream's descriptor (which holds
        // nothing read ahead): a C library may read a stream with other
        // calls (readv) than a confined process may make.
        const ssize_t got = ::read(fileno(in), room, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
#endif
        length -= static_cast<std::uint64_t>(got);
    }
}

void discardRequestBody(std::FILE* in, std::uint64_t length) noexcept {
    char chunk[16 * 1024];
    discardRequestBody(in, length, chunk, sizeof chunk);
}
