#include "common/PageStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

bool writeToFile(void* file, const char* bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, static_cast<std::FILE*>(file)) == count;
}

#ifndef _WIN32
// Every byte, across short writes and interruptions; false at the first
// error, or at a write that takes nothing.
bool writeToDescriptor(void* descriptor, const char* bytes, std::size_t count) {
    const int target = *static_cast<const int*>(descriptor);
    while (count > 0) {
        const ssize_t written = ::write(target, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}
#endif

} // namespace

PageStream::PageStream(std::FILE* out) : sink_(writeToFile), target_(out), file_(out) {
    // Unbuffered here means the C stream passes each of our chunks straight on.
    if (std::setvbuf(out, nullptr, _IONBF, 0) != 0)
        failed_ = true;
}

#ifndef _WIN32
PageStream::PageStream(int descriptor) noexcept
    : sink_(writeToDescriptor), target_(&descriptor_), descriptor_(descriptor) {}
#endif

void PageStream::write(const char* bytes, std::size_t count) {
    // Most writes are short texts that fit in what is left of the buffer.
    // An empty text may come with a null pointer, which memcpy must not see.
    if (count == 0)
        return;
    if (count <= sizeof buffer_ - used_) {
        std::memcpy(buffer_ + used_, bytes, count);
        used_ += count;
    } else {
        writeAcrossBuffers(bytes, count);
    }
}

void PageStream::writeAcrossBuffers(const char* bytes, std::size_t count) {
    while (count > 0) {
        if (used_ == sizeof buffer_)
            flushBuffer();
        std::size_t room = sizeof buffer_ - used_;
        std::size_t part = count < room ? count : room;
        std::memcpy(buffer_ + used_, bytes, part);
        used_ += part;
        bytes += part;
        count -= part;
    }
}

PageStream& PageStream::operator<<(std::int32_t value) {
    // Work on the magnitude in unsigned arithmetic: -2147483648 has no positive
    // counterpart in a 32-bit signed integer.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0)
        magnitude = 0u - magnitude;
    char digits[11];
    char* end = digits + sizeof digits;
    char* first = end;
    do {
        *--first = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    if (value < 0)
        *this << '-';
    write(first, static_cast<std::size_t>(end - first));
    return *this;
}

namespace {

// "%g" of VALUE into TEXT, bounded by TEXT's own size, which its type
// carries: what a fortified snprintf checks at run time (that the bound
// given is no more than the buffer) holds by construction, with or without
// the C library's fortification.
template <std::size_t size> int formatShortest(char (&text)[size], double value) {
#ifdef _WIN32
    // The Windows runtime's own "%g" (msvcrt.dll), as every program on a
    // Windows server writes it: three exponent digits (1.23457e+006), exact
    // ties rounded away from zero and -1.#IND for 0/0. mingw-w64's snprintf
    // is a C99 printf of its own, with the other platforms' texts.
    return _snprintf(text, size, "%g", value);
#else
    return std::snprintf(text, size, "%g", value);
#endif
}

} // namespace

PageStream& PageStream::operator<<(double value) {
    char text[32];
    const int length = formatShortest(text, value);
    // "%g" needs at most 13 characters ("-1.23457e+308"), so it is never cut.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof text)
        write(text, static_cast<std::size_t>(length));
    return *this;
}

void PageStream::flushBuffer() {
    std::size_t count = used_;
    used_ = 0;
    if (failed_ || count == 0)
        return;
    if (!sink_(target_, buffer_, count))
        failed_ = true;
}

bool PageStream::finish() {
    flushBuffer();
    if (file_ != nullptr && !failed_ && std::fflush(file_) != 0)
        failed_ = true;
    return !failed_;
}
