#include "PageModel.h"

namespace model {

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '\'')
            out += "&#39;";
        else
            out += c;
    }
    return out;
}

std::vector<Parameter> split(const std::string& query) {
    std::string spaced = query;
    for (char& c : spaced)
        if (c == '+')
            c = ' ';
    std::vector<Parameter> parameters;
    std::size_t start = 0;
    while (true) {
        std::size_t end = spaced.find('&', start);
        std::string text = spaced.substr(start, end == std::string::npos ? end : end - start);
        std::size_t equals = text.find('=');
        if (equals == std::string::npos)
            parameters.push_back({"", text});
        else
            parameters.push_back({text.substr(0, equals), text.substr(equals + 1)});
        if (end == std::string::npos)
            return parameters;
        start = end + 1;
    }
}

std::int32_t toInt(const std::string& value) {
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= 9 && value[i] <= 13)))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+'))
        negative = value[i++] == '-';
    std::uint64_t magnitude = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        magnitude = (magnitude * 10 + static_cast<std::uint64_t>(value[i] - '0')) % (1ull << 32);
    std::uint64_t wrapped = negative ? ((1ull << 32) - magnitude) % (1ull << 32) : magnitude;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(wrapped));
}

Listing list(const std::string& query) {
    Listing listing;
    std::int64_t total = 0;
    for (const Parameter& p : split(query)) {
        listing.rows += "        <tr><td>" + escape(p.name) + "</td><td><input type=text name='" +
                        escape(p.name) + "' value='" + escape(p.value) + "'></td>";
        if (!p.value.empty()) {
            std::int32_t v = toInt(p.value);
            // Wrap the 64-bit sum back into 32 bits by hand.
            total = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(static_cast<std::uint64_t>(total + v) & 0xffffffffull));
            listing.rows += "<td><i>" + std::to_string(total) + "</i></td><td><small>(Extracted " +
                            std::to_string(v) + " from parameter)</small></td></tr>";
        }
        listing.rows += "\n";
        if (!p.name.empty() || !p.value.empty())
            ++listing.counted;
    }
    listing.total = static_cast<std::int32_t>(total);
    return listing;
}

} // namespace model
