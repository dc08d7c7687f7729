/*
 * Recomputes from the query text alone what the parameter rows must hold. A raw query goes through
 * spaced first, and the resulting string goes to list, which cuts it at each "&" and then at the
 * first "=" and adds up the values that toInt reads. Escaping stays apart: rows keep the unescaped
 * text, and entityFor answers for one character at a time.
 */
#include "PageModel.h"

namespace model {

std::string_view entityFor(char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#39;";
    default:
        return {};
    }
}

std::int32_t toInt(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= 9 && value[i] <= 13)))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+'))
        negative = value[i++] == '-';
    std::uint64_t magnitude = 0;
    // Reducing at each digit keeps magnitude below 2^32, so the next multiplication fits in 64
    // bits however many digits follow. "4294967297" comes out as 1.
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        magnitude = (magnitude * 10 + static_cast<std::uint64_t>(value[i] - '0')) % (1ull << 32);
    // The outer modulo matters for "-0", where 2^32 - 0 must become 0 again. "-1" gives
    // 4294967295, which the casts turn into -1.
    std::uint64_t wrapped = negative ? ((1ull << 32) - magnitude) % (1ull << 32) : magnitude;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(wrapped));
}

std::string spaced(std::string_view query) {
    std::string text(query);
    for (char& c : text)
        if (c == '+')
            c = ' ';
    return text;
}

Listing list(std::string_view spacedQuery) {
    Listing listing;
    std::int64_t total = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t end = spacedQuery.find('&', start);
        std::string_view text =
            spacedQuery.substr(start, end == std::string_view::npos ? end : end - start);
        Row row;
        std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            row.value = text;
        } else {
            row.name = text.substr(0, equals);
            row.value = text.substr(equals + 1);
        }
        if (!row.value.empty()) {
            row.extracted = toInt(row.value);
            // Wrap the 64-bit sum back into 32 bits by hand.
            total = static_cast<std::int32_t>(static_cast<std::uint32_t>(
                static_cast<std::uint64_t>(total + row.extracted) & 0xffffffffull));
            row.subtotal = static_cast<std::int32_t>(total);
        }
        if (!row.name.empty() || !row.value.empty())
            ++listing.counted;
        listing.rows.push_back(row);
        if (end == std::string_view::npos)
            break;
        // After a trailing "&", start equals the size, which substr still accepts, so "a=1&" ends
        // with an empty row that is listed but not counted.
        start = end + 1;
    }
    listing.total = static_cast<std::int32_t>(total);
    return listing;
}

} // namespace model
