#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// The one stream the page is written to. It keeps its own buffer and hands
// the bytes on only when the buffer is full and at finish(), so a whole
// typical page leaves in a single write. It changes no bytes itself: line-end
// translation, where the platform has it, is the C stream's business.
//
// After a failed write the stream stays failed and drops everything written
// to it later; finish() reports whether the whole page went out.
class PageStream {
public:
    // Where the bytes go: writes `count` bytes to `target`; false when they
    // could not all be written.
    using Sink = bool (*)(void* target, const char* bytes, std::size_t count);

    // Writes to a C stream, which is made unbuffered so that this buffer is the
    // only one. Must be called before anything else is written to `out`.
    explicit PageStream(std::FILE* out);
    // POSIX: writes to a descriptor with the system's write itself, no C
    // stream in between: a C library may write a stream with other calls
    // (writev) than a confined process may make, and there is no line-end
    // translation to leave to it.
    explicit PageStream(int descriptor) noexcept;
    // Writes to any sink (the tests collect the page in memory).
    PageStream(Sink sink, void* target) noexcept : sink_(sink), target_(target) {}

    PageStream(const PageStream&) = delete;
    PageStream& operator=(const PageStream&) = delete;
    // Drops what is still buffered: only finish() writes the end of a page.
    ~PageStream() = default;

    void write(const char* bytes, std::size_t count);

    PageStream& operator<<(std::string_view text) {
        write(text.data(), text.size());
        return *this;
    }
    PageStream& operator<<(const char* text) { return *this << std::string_view(text); }
    PageStream& operator<<(char c) {
        if (used_ == sizeof buffer_)
            flushBuffer();
        buffer_[used_++] = c;
        return *this;
    }
    // Plain decimal: "-" before a negative value, nothing else around the digits.
    PageStream& operator<<(std::int32_t value);
    // General notation with six significant digits, as printf's "%g" writes it.
    PageStream& operator<<(double value);

    PageStream& operator<<(std::nullptr_t) = delete;

    // Writes out what is buffered; true when every byte of the page was written.
    [[nodiscard]] bool finish();
    [[nodiscard]] bool failed() const noexcept { return failed_; }

private:
    void writeAcrossBuffers(const char* bytes, std::size_t count);
    void flushBuffer();

    Sink sink_ = nullptr;
    void* target_ = nullptr;
    std::FILE* file_ = nullptr;
    int descriptor_ = -1;
    bool failed_ = false;
    std::size_t used_ = 0;
    char buffer_[64 * 1024];
};
