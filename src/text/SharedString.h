#pragma once

#include "common/PageStream.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The program's string value. Copying, returning by value and joining with an
// empty side only change a share count: copies share one heap block, whose
// byte 0 counts the values that refer to it (1 to 127) and whose bytes 1 to
// length() are the characters, with no terminating zero. Only a copy of a
// value whose block already counts 127 copies the characters, into a fresh
// block of its own. A block's characters never change once it is filled.
//
// Positions are 1-based: character i is byte i of the block, and position 0
// names no character. Characters are bytes.
class SharedString {
public:
    static constexpr unsigned char maxShares = 127;

    // The empty value: length 0 and no block.
    SharedString() noexcept = default;
    // The bytes before the terminating zero; no block when there are none.
    SharedString(const char* text);
    SharedString(std::nullptr_t) = delete;

    SharedString(const SharedString& other);
    SharedString& operator=(const SharedString& other);
    SharedString(SharedString&& other) noexcept;
    SharedString& operator=(SharedString&& other) noexcept;
    ~SharedString();

    [[nodiscard]] std::int32_t length() const noexcept { return length_; }

    // The position of the first occurrence of `pattern` that begins at or
    // after `start`, or 0. Gives 0 at once when `start` is past the last place
    // the pattern could begin. A start below 1 searches from 1.
    [[nodiscard]] std::int32_t find(const SharedString& pattern, std::int32_t start) const;

    // Characters `from` to `to`, both included, after clamping in this order:
    // `from` below 1 becomes 1; `from` past the end becomes length(), so
    // (length() + 1, length()) gives the last character, not an empty value;
    // `to` below 1, or below the clamped `from`, gives the empty value; `to`
    // past the end becomes length(). An empty value gives an empty value.
    [[nodiscard]] SharedString substring(std::int32_t from, std::int32_t to) const;

    // A copy with every `oldChar` replaced by `newChar`, always in a fresh
    // block: an empty value gives a length-0 value that holds a block.
    [[nodiscard]] SharedString replaced(char oldChar, char newChar) const;

    // The value read as atoi reads it, within the value's own characters:
    // white space (bytes 9 to 13 and 32), one optional sign, then digits,
    // accumulated modulo 2^32 with no clamping. No digits gives 0.
    [[nodiscard]] std::int32_t toInt() const noexcept;

    // `first` followed by `second` in one fresh block; the empty value when
    // both are empty.
    [[nodiscard]] static SharedString joined(std::string_view first, std::string_view second);

    [[nodiscard]] std::string_view view() const noexcept;

    // How many values share this value's block; 0 when it holds none.
    [[nodiscard]] int shareCount() const noexcept { return buffer_ == nullptr ? 0 : buffer_[0]; }

    // Equal lengths and equal bytes; length-0 values are equal whatever they hold.
    friend bool operator==(const SharedString& a, const SharedString& b) noexcept;
    friend bool operator!=(const SharedString& a, const SharedString& b) noexcept {
        return !(a == b);
    }

    // `a` followed by `b`; with an empty side, a copy of the other side.
    friend SharedString operator+(const SharedString& a, const SharedString& b);

    // The characters as they are, one by one; nothing for an empty value.
    friend PageStream& operator<<(PageStream& page, const SharedString& value);

private:
    // A fresh block (share count 1) for `length` characters, left unfilled.
    static unsigned char* allocateBlock(std::size_t length);
    static SharedString fromBytes(const char* bytes, std::size_t length);
    void takeShareOf(const SharedString& other);
    void release() noexcept;

    std::int32_t length_ = 0;
    unsigned char* buffer_ = nullptr;
};
