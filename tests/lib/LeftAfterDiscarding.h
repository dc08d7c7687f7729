#pragma once

#include "process/RequestBody.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// What discardRequestBody leaves of INPUT when it drops LENGTH bytes of it,
// read from a real file as the program reads its standard input.
inline std::string leftAfterDiscarding(const std::string& input, std::uint64_t length) {
    std::FILE* in = std::tmpfile();
    if (in == nullptr)
        std::abort();
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    discardRequestBody(in, length);
    std::string left;
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in))
        left += static_cast<char>(c);
    std::fclose(in);
    return left;
}
