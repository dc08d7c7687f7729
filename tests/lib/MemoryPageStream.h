#pragma once

#include "common/PageStream.h"

#include <string>

// A page stream that collects the page in a string, for the tests and the
// fuzzers: the program itself never holds its page in memory.
class MemoryPageStream : public PageStream {
public:
    explicit MemoryPageStream(std::string& memory) : PageStream(append, &memory) {}

private:
    static bool append(void* memory, const char* bytes, std::size_t count) {
        static_cast<std::string*>(memory)->append(bytes, count);
        return true;
    }
};
