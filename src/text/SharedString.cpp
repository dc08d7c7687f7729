#include "text/SharedString.h"

#include "text/IntegerValue.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

constexpr std::size_t maxLength = std::numeric_limits<std::int32_t>::max();

// Memory this value cannot use, reported as any allocation that fails is:
// where the program is built without exceptions, its operator new ends the
// request itself (status 2) when asked for what it cannot give.
[[noreturn]] void failAllocation() {
#if defined(__cpp_exceptions)
    throw std::bad_alloc();
#else
    ::operator delete(::operator new(std::numeric_limits<std::size_t>::max()));
    std::abort();
#endif
}

} // namespace

unsigned char* SharedString::allocateBlock(std::size_t length) {
    // The length is a 32-bit count: a longer block is memory this value
    // cannot use, reported like any other allocation that fails.
    if (length > maxLength)
        failAllocation();
    auto* block = new unsigned char[length + 1];
    block[0] = 1;
    return block;
}

SharedString SharedString::fromBytes(const char* bytes, std::size_t length) {
    SharedString result;
    if (length == 0)
        return result;
    result.buffer_ = allocateBlock(length);
    std::memcpy(result.buffer_ + 1, bytes, length);
    result.length_ = static_cast<std::int32_t>(length);
    return result;
}

SharedString::SharedString(const char* text) : SharedString(fromBytes(text, std::strlen(text))) {}

void SharedString::takeShareOf(const SharedString& other) {
    length_ = other.length_;
    if (other.buffer_ == nullptr) {
        buffer_ = nullptr;
    } else if (other.buffer_[0] < maxShares) {
        buffer_ = other.buffer_;
        ++buffer_[0];
    } else {
        buffer_ = allocateBlock(static_cast<std::size_t>(length_));
        std::memcpy(buffer_ + 1, other.buffer_ + 1, static_cast<std::size_t>(length_));
    }
}

void SharedString::release() noexcept {
    if (buffer_ != nullptr && --buffer_[0] == 0)
        delete[] buffer_;
    buffer_ = nullptr;
    length_ = 0;
}

SharedString::SharedString(const SharedString& other) {
    takeShareOf(other);
}

SharedString& SharedString::operator=(const SharedString& other) {
    if (this == &other)
        return *this;
    // Take the new share first: a fresh copy may throw, and then nothing changed.
    SharedString taken(other);
    release();
    length_ = std::exchange(taken.length_, 0);
    buffer_ = std::exchange(taken.buffer_, nullptr);
    return *this;
}

SharedString::SharedString(SharedString&& other) noexcept
    : length_(std::exchange(other.length_, 0)), buffer_(std::exchange(other.buffer_, nullptr)) {}

SharedString& SharedString::operator=(SharedString&& other) noexcept {
    if (this != &other) {
        release();
        length_ = std::exchange(other.length_, 0);
        buffer_ = std::exchange(other.buffer_, nullptr);
    }
    return *this;
}

SharedString::~SharedString() {
    release();
}

std::string_view SharedString::view() const noexcept {
    if (length_ == 0)
        return {};
    return {reinterpret_cast<const char*>(buffer_ + 1), static_cast<std::size_t>(length_)};
}

std::int32_t SharedString::find(const SharedString& pattern, std::int32_t start) const {
    if (start < 1)
        start = 1;
    // 64-bit so that the last possible start cannot overflow.
    std::int64_t lastStart = std::int64_t{length_} - pattern.length_ + 1;
    if (start > length_ || start > lastStart)
        return 0;
    std::string_view haystack = view();
    std::string_view needle = pattern.view();
    std::size_t found = haystack.find(needle, static_cast<std::size_t>(start - 1));
    return found == std::string_view::npos ? 0 : static_cast<std::int32_t>(found + 1);
}

SharedString SharedString::substring(std::int32_t from, std::int32_t to) const {
    // Without this, the clamps below would pull both bounds onto position 0.
    if (length_ == 0)
        return {};
    if (from < 1)
        from = 1;
    if (from > length_)
        from = length_;
    if (to < 1 || from > to)
        return {};
    if (to > length_)
        to = length_;
    return fromBytes(reinterpret_cast<const char*>(buffer_ + from),
                     static_cast<std::size_t>(to - from) + 1);
}

SharedString SharedString::replaced(char oldChar, char newChar) const {
    SharedString result;
    result.buffer_ = allocateBlock(static_cast<std::size_t>(length_));
    result.length_ = length_;
    if (length_ == 0)
        return result;
    // Copy the whole text, then visit only the bytes to replace: memchr finds
    // them far faster than a test per byte.
    char* const first = reinterpret_cast<char*>(result.buffer_ + 1);
    char* const end = first + length_;
    std::memcpy(first, buffer_ + 1, static_cast<std::size_t>(length_));
    for (char* at = first; at != end; ++at) {
        at = static_cast<char*>(std::memchr(at, oldChar, static_cast<std::size_t>(end - at)));
        if (at == nullptr)
            break;
        *at = newChar;
    }
    return result;
}

std::int32_t SharedString::toInt() const noexcept {
    return integerValue(view());
}

SharedString SharedString::joined(std::string_view first, std::string_view second) {
    SharedString result;
    std::size_t length = first.size() + second.size();
    if (length == 0)
        return result;
    result.buffer_ = allocateBlock(length);
    result.length_ = static_cast<std::int32_t>(length);
    if (!first.empty())
        std::memcpy(result.buffer_ + 1, first.data(), first.size());
    if (!second.empty())
        std::memcpy(result.buffer_ + 1 + first.size(), second.data(), second.size());
    return result;
}

bool operator==(const SharedString& a, const SharedString& b) noexcept {
    return a.view() == b.view();
}

SharedString operator+(const SharedString& a, const SharedString& b) {
    if (a.length_ == 0)
        return b;
    if (b.length_ == 0)
        return a;
    return SharedString::joined(a.view(), b.view());
}

PageStream& operator<<(PageStream& page, const SharedString& value) {
    for (char c : value.view())
        page << c;
    return page;
}
