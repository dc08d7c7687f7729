// Runs random sequences of operations on a pool of SharedString values and on
// a mirror pool of std::string, and checks that both agree, and that every
// block's share count is the number of pool values that hold it.

#include "PageModel.h"
#include "text/SharedString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::size_t poolSize = 160; // room for more than 127 shares of one block

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    // Past the end this gives 0 and does not advance, so an operation cut short by the input still
    // completes with zero operands.
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Bytes 160 to 255 fold back onto slots 0 to 95.
    std::size_t slot() { return byte() % poolSize; }
    // Positions around a value's ends, negative ones included.
    std::int32_t position() { return static_cast<std::int8_t>(byte()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "SharedString check failed: %s\n", what);
    std::abort();
}

std::string substringModel(const std::string& s, std::int32_t from, std::int32_t to) {
    std::int32_t length = static_cast<std::int32_t>(s.size());
    if (length == 0)
        return "";
    from = from < 1 ? 1 : (from > length ? length : from);
    if (to < 1 || from > to)
        return "";
    to = to > length ? length : to;
    return s.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

// Gives the 1-based position of the first match at or after `start`, or 0 for none; a start below
// 1 counts as 1.
std::int32_t findModel(const std::string& s, const std::string& pattern, std::int32_t start) {
    std::int64_t length = static_cast<std::int64_t>(s.size());
    if (start < 1)
        start = 1;
    // The first test matters for an empty pattern: in "abc" from 4, std::string would find it at
    // the end, but the answer here is 0. The second rejects starts with too little text left, such
    // as "cd" from 3 in "abc".
    if (start > length || start > length - static_cast<std::int64_t>(pattern.size()) + 1)
        return 0;
    std::size_t found = s.find(pattern, static_cast<std::size_t>(start - 1));
    return found == std::string::npos ? 0 : static_cast<std::int32_t>(found + 1);
}

// A block is recognised by the address of its text, so equal texts in separate blocks are counted
// apart. Holders are tallied over the whole pool before any count is compared, since a partial
// tally would be too low. Empty values are left out of both passes.
void checkShares(const std::vector<SharedString>& values) {
    std::map<const char*, int> holders;
    for (const SharedString& value : values)
        if (value.length() > 0)
            ++holders[value.view().data()];
    for (const SharedString& value : values) {
        if (value.length() == 0)
            continue;
        int count = value.shareCount();
        if (count < 1 || count > 127 || count != holders[value.view().data()])
            fail("share count");
    }
}

} // namespace

// Each round reads an operation byte and two slot bytes, then whatever that operation needs. Both
// slots are read even where only `a` is used, so the start of every operation has the same layout.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    std::vector<SharedString> values(poolSize);
    std::vector<std::string> models(poolSize);

    while (!in.empty()) {
        std::uint8_t op = in.byte() % 10;
        std::size_t a = in.slot();
        std::size_t b = in.slot();
        switch (op) {
        case 0: { // build from a zero-terminated text
            std::string text;
            for (std::uint8_t n = in.byte() % 24; n > 0; --n) {
                std::uint8_t c = in.byte();
                // A zero byte would end the text for the constructor below but not for the
                // std::string, so the two would differ; it is replaced by 1.
                text += static_cast<char>(c == 0 ? 1 : c);
            }
            values[a] = SharedString(text.c_str());
            models[a] = text;
            break;
        }
        case 1: // copy construction
            // With equal slots the source would be destroyed before it is copied.
            if (a != b) {
                // Ending the old value and constructing in its place runs the copy constructor on
                // a pool slot, where plain assignment would run the assignment operator. The slot
                // must hold a live object again before the vector next touches it.
                values[a].~SharedString();
                new (&values[a]) SharedString(values[b]);
                models[a] = models[b];
            }
            break;
        case 2: // assignment, self-assignment included
            values[a] = values[b];
            models[a] = models[b];
            break;
        case 3: {
            // The declarators are evaluated left to right, so the first byte is `from`. Each lies
            // between -128 and 127.
            std::int32_t from = in.position(), to = in.position();
            // Slots a and b may be the same: each pool reads its own slot b before overwriting
            // slot a.
            values[a] = values[b].substring(from, to);
            models[a] = substringModel(models[b], from, to);
            break;
        }
        case 4: {
            std::int32_t start = in.position();
            if (values[a].find(values[b], start) != findModel(models[a], models[b], start))
                fail("find");
            break;
        }
        case 5: {
            // A zero `to` puts zero bytes inside a text; the view comparison after the switch
            // covers what follows them too.
            char from = static_cast<char>(in.byte()), to = static_cast<char>(in.byte());
            values[a] = values[b].replaced(from, to);
            models[a] = models[b];
            for (char& c : models[a])
                if (c == from)
                    c = to;
            break;
        }
        case 6: {
            // Read before the size check, so the operation uses the same number of bytes whether
            // or not the join is skipped.
            std::size_t c = in.slot();
            // Repeated joins double lengths; keep the values small.
            if (models[b].size() + models[c].size() > 4096)
                break;
            values[a] = values[b] + values[c];
            models[a] = models[b] + models[c];
            break;
        }
        case 7:
            if (values[a].toInt() != model::toInt(models[a]))
                fail("toInt");
            break;
        case 8:
            // The operators are checked separately: == must agree with the models, and != must
            // give the opposite.
            if ((values[a] == values[b]) != (models[a] == models[b]) ||
                (values[a] != values[b]) == (models[a] == models[b]))
                fail("comparison");
            break;
        case 9: // a crowd of copies, to reach the cap of 127 shares
            // 140 copies are more than one block may have holders, so a non-empty text must end up
            // in at least two blocks. The targets wrap round the pool: from slot 100 they are 100
            // to 159, then 0 to 79. Slot b is passed over and stays the source.
            for (std::size_t n = 0; n < 140; ++n) {
                std::size_t to = (a + n) % poolSize;
                if (to != b) {
                    values[to] = values[b];
                    models[to] = models[b];
                }
            }
            break;
        }
        // Only slot a is compared after each operation; damage to another slot, or to the rest of
        // a crowd, shows in the full pass after the loop.
        if (values[a].view() != models[a])
            fail("value differs from its model");
    }
    for (std::size_t i = 0; i < poolSize; ++i)
        if (values[i].view() != models[i] ||
            values[i].length() != static_cast<std::int32_t>(models[i].size()))
            fail("value differs from its model");
    // Done between statements, when no temporary value still holds a share that the pool count
    // would miss.
    checkShares(values);
    return 0;
}
