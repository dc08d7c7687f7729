/*
 * Exercises SharedString, a text value whose copies share one counted block of characters, with at
 * most 127 values to a block. The tests watch the sharing from outside: shareCount() gives the
 * number of holders, and equal view().data() pointers prove that two values use the same block.
 * Emptiness comes in two forms, with no block (count 0) and with a block of length 0, and
 * operations are expected to treat both as empty text. Positions in substring() and find() count
 * from 1.
 */
#include "text/SharedString.h"

#include "lib/MemoryPageStream.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// A length-0 value that holds a block, as replaced() makes of an empty value.
SharedString emptyWithBlock() {
    // The test of replaced() below confirms this form: length 0 but a share count of 1, where
    // SharedString("") has 0.
    return SharedString().replaced('a', 'b');
}

TEST(SharedString, EmptyTextHoldsNoBlock) {
    SharedString empty("");
    EXPECT_EQ(empty.length(), 0);
    EXPECT_EQ(empty.shareCount(), 0);
    SharedString text("abc");
    EXPECT_EQ(text.length(), 3);
    EXPECT_EQ(text.shareCount(), 1);
    EXPECT_EQ(text.view(), "abc");
}

TEST(SharedString, CopiesShareTheBlockUpTo127Values) {
    SharedString original("shared");
    // The copies start out empty and are assigned one by one, so that the order in which they take
    // shares is known.
    std::vector<SharedString> copies(130, SharedString());
    for (SharedString& copy : copies)
        copy = SharedString(original);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        bool shares = copies[i].view().data() == original.view().data();
        // The original holds one share, so copies 0 to 125 bring the count to 127. Copies 126 to
        // 129 find the block full and each get a block of their own with count 1.
        EXPECT_EQ(shares, i < 126) << "copy " << i;
        EXPECT_EQ(copies[i].shareCount(), i < 126 ? 127 : 1) << "copy " << i;
        EXPECT_EQ(copies[i], original);
    }
    // Only the 126 sharing copies give anything back to the original's block, 127 - 126 = 1. The
    // other four release their own blocks.
    copies.clear();
    EXPECT_EQ(original.shareCount(), 1) << "a released share was not given back";
}

TEST(SharedString, AssignmentGivesUpTheOldShare) {
    SharedString first("first");
    SharedString second("second");
    SharedString value(first);
    EXPECT_EQ(first.shareCount(), 2);
    value = second;
    EXPECT_EQ(first.shareCount(), 1);
    EXPECT_EQ(second.shareCount(), 2);
    // Assigning the empty value must also release the old share, although there is no new block to
    // take.
    value = SharedString();
    EXPECT_EQ(second.shareCount(), 1);
    EXPECT_EQ(value.length(), 0);

    value = second;
    SharedString& alias = value;
    // The count must stay at 2, for second and value: self-assignment may neither drop the share
    // nor add another.
    value = alias; // self-assignment changes nothing
    EXPECT_EQ(value.view(), "second");
    EXPECT_EQ(second.shareCount(), 2);
}

TEST(SharedString, AssignmentAtTheCapMakesAFreshBlock) {
    SharedString full("x");
    // 126 copies plus full itself reach the cap exactly, so the assignment below is the first that
    // cannot share.
    std::vector<SharedString> copies(126, full);
    ASSERT_EQ(full.shareCount(), 127);
    SharedString other("y");
    other = full;
    EXPECT_EQ(other.shareCount(), 1);
    EXPECT_EQ(other.view(), "x");
    EXPECT_NE(other.view().data(), full.view().data());
}

TEST(SharedString, SubstringClampsItsBounds) {
    const SharedString text("abcdef");
    struct Case {
        std::int32_t from, to;
        const char* expected;
    } cases[] = {
        {2, 4, "bcd"}, {1, 6, "abcdef"}, {0, 2, "ab"}, // from below 1 becomes 1
        {-5, 1, "a"},  {4, 99, "def"},                 // to past the end becomes the end
        {7, 9, "f"}, // a start past the end falls back onto the last character
        {7, 6, "f"},   {3, 2, ""},       {5, 2, ""},
        {1, 0, ""},    {8, 5, ""}, // the clamped from (6) is still above to
        {2, -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text.substring(c.from, c.to).view(), c.expected) << c.from << ".." << c.to;
}

TEST(SharedString, SubstringOfAnEmptyValueIsEmpty) {
    // With length 0 there is no valid position at all, so raising from to 1 must not lead to a
    // character being read. Both forms of empty value are tried with bounds below, at and above
    // that limit.
    for (const SharedString& empty : {SharedString(), emptyWithBlock()})
        for (std::int32_t from : {-1, 0, 1, 2})
            for (std::int32_t to : {-1, 0, 1, 2})
                EXPECT_EQ(empty.substring(from, to).length(), 0) << from << ".." << to;
}

// The result is counted from the start of the text, not from the start position: "&" searched from
// 3 in "a&b&c" is found at 4. Since positions begin at 1, 0 is free to mean not found, which is
// also the answer for a start past the end or a pattern longer than what remains.
TEST(SharedString, FindGivesThePositionOrZero) {
    const SharedString text("a&b&c");
    const SharedString amp("&");
    struct Case {
        const char* pattern;
        std::int32_t start, expected;
    } cases[] = {
        {"&", 1, 2},      {"&", 2, 2},     {"&", 3, 4},
        {"&", 5, 0},      {"&", 9, 0},     {"a", 1, 1},     // a match at the very start
        {"c", 5, 5},                                        // and at the very end
        {"b&c", 1, 3},    {"a&b&c", 1, 1}, {"a&b&c", 2, 0}, // the pattern no longer fits
        {"a&b&c&", 1, 0}, {"x", 1, 0},     {"&", 0, 2},     // a start below 1 searches from 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(text.find(SharedString(c.pattern), c.start), c.expected)
            << c.pattern << " from " << c.start;
    EXPECT_EQ(SharedString().find(amp, 1), 0);
    EXPECT_EQ(emptyWithBlock().find(amp, 1), 0);
}

TEST(SharedString, ToIntReadsLikeAtoiAndWraps) {
    struct Case {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"12abc", 12},
        {"  -7", -7},
        {"+5", 5},
        {"- 5", 0}, // nothing may stand between the sign and the digits
        {"abc", 0},
        {"", 0},
        {"\t\n\v\f\r 42", 42},
        {"--3", 0},
        {"1 2", 1},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -2147483647 - 1}, // one past the range wraps around
        {"4294967296", 0},
        {"4294967297", 1},
        {"-4294967295", 1},
        {"99999999999999999999", 1661992959}, // wraps modulo 2^32, no clamping
    };
    // The digits are reduced modulo 2^32 and the result is read as signed: 4294967297 leaves 1,
    // and 4294967295 stands for -1, which the minus sign turns into 1.
    for (const Case& c : cases)
        EXPECT_EQ(SharedString(c.text).toInt(), c.expected) << '"' << c.text << '"';
}

TEST(SharedString, ReplacedAlwaysFillsAFreshBlock) {
    SharedString text("a+b+");
    SharedString spaced = text.replaced('+', ' ');
    EXPECT_EQ(spaced.view(), "a b ");
    EXPECT_EQ(text.view(), "a+b+");

    // Even when no character matches, the result is a separate copy and the source keeps a share
    // count of 1, so callers cannot take an equal address as a sign that nothing changed.
    SharedString unchanged = text.replaced('x', 'y');
    EXPECT_EQ(unchanged, text);
    EXPECT_NE(unchanged.view().data(), text.view().data());
    EXPECT_EQ(text.shareCount(), 1);

    SharedString empty = emptyWithBlock();
    EXPECT_EQ(empty.length(), 0);
    EXPECT_EQ(empty.shareCount(), 1);
}

TEST(SharedString, EqualityComparesTheCharacters) {
    // The list holds both empty forms and two "ab" values built separately, so equality cannot
    // rest on comparing block addresses. "ab" beside "abc" and "ba" covers a common prefix and the
    // same letters in another order.
    const std::vector<SharedString> values = {
        SharedString(),     emptyWithBlock(),  SharedString("a"),   SharedString("ab"),
        SharedString("ab"), SharedString("b"), SharedString("abc"), SharedString("ba"),
    };
    for (const SharedString& a : values)
        for (const SharedString& b : values) {
            // The expected answer comes from std::string, independently of the operators under
            // test. Each value also meets itself and both orders of every pair.
            bool same = std::string(a.view()) == std::string(b.view());
            EXPECT_EQ(a == b, same) << '"' << a.view() << "\" == \"" << b.view() << '"';
            EXPECT_EQ(a != b, !same) << '"' << a.view() << "\" != \"" << b.view() << '"';
        }
}

TEST(SharedString, JoiningWithAnEmptySideSharesTheOtherSide) {
    SharedString text("abc");
    SharedString left = SharedString() + text;
    // The empty side here does hold a block, so the choice to share must depend on its length and
    // not on whether a block exists.
    SharedString right = text + emptyWithBlock();
    // The three holders are text, left and right.
    EXPECT_EQ(text.shareCount(), 3);
    EXPECT_EQ(left.view().data(), text.view().data());
    EXPECT_EQ(right.view().data(), text.view().data());

    SharedString joined = text + SharedString("de");
    EXPECT_EQ(joined.view(), "abcde");
    EXPECT_EQ(joined.shareCount(), 1);
    EXPECT_EQ((SharedString() + SharedString()).length(), 0);
}

// Unlike operator+, joined() takes plain character views, which have no block to share. It
// therefore copies even when one side is empty, and the count is 1 in every case. Only two empty
// parts yield the value without a block.
TEST(SharedString, JoinedFillsOneFreshBlockFromEitherSide) {
    const struct {
        std::string_view first, second, whole;
    } cases[] = {{"ab", "cde", "abcde"}, {"", "cde", "cde"}, {"ab", "", "ab"}, {"a", "b", "ab"}};
    for (const auto& c : cases) {
        SharedString joined = SharedString::joined(c.first, c.second);
        EXPECT_EQ(joined.view(), c.whole) << "joining " << c.first << " and " << c.second;
        EXPECT_EQ(joined.length(), static_cast<std::int32_t>(c.whole.size()));
        EXPECT_EQ(joined.shareCount(), 1);
    }
    SharedString nothing = SharedString::joined("", "");
    EXPECT_EQ(nothing.length(), 0);
    EXPECT_EQ(nothing.shareCount(), 0) << "two empty parts should hold no block";
}

TEST(SharedString, MovingTakesTheShareAndLeavesTheEmptyValue) {
    SharedString original("moved");
    SharedString copy(original);
    // Move construction, which the program itself never calls unelided.
    SharedString moved(std::move(original));
    EXPECT_EQ(moved.view(), "moved");
    EXPECT_EQ(moved.shareCount(), 2) << "a move takes the share, it adds none";
    EXPECT_EQ(original.length(), 0); // NOLINT(bugprone-use-after-move): what a move leaves
    EXPECT_EQ(original.shareCount(), 0);
    EXPECT_EQ(original.view(), "");

    SharedString target("old");
    // Move assignment also has to let go of the "old" block; the count for "moved" stays at 2
    // because the share only changes hands.
    target = std::move(moved);
    EXPECT_EQ(target.view(), "moved");
    EXPECT_EQ(target.shareCount(), 2);
    EXPECT_EQ(moved.length(), 0); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.shareCount(), 0);
    // A moved-from value is usable again.
    moved = copy;
    EXPECT_EQ(moved.view(), "moved");
    // The holders are now copy, target and moved.
    EXPECT_EQ(copy.shareCount(), 3);
}

#ifdef __linux__
TEST(SharedString, ALengthPast32BitsIsFailedMemory) {
    // 2^31 - 1 readable bytes that cost nothing until read: the zero page.
    constexpr std::size_t longest = 0x7fffffff;
    void* bytes =
        mmap(nullptr, longest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not a null pointer.
    ASSERT_NE(bytes, MAP_FAILED);
    const std::string_view huge(static_cast<const char*>(bytes), longest);
    // The long view is tried on either side, so the sum of both lengths has to be checked,
    // whichever part is the larger.
    EXPECT_THROW(static_cast<void>(SharedString::joined(huge, "x")), std::bad_alloc);
    EXPECT_THROW(static_cast<void>(SharedString::joined("x", huge)), std::bad_alloc);
    munmap(bytes, longest);
}
#endif

TEST(SharedString, StreamOutputWritesTheCharactersAsTheyAre) {
    std::string memory;
    MemoryPageStream page(memory);
    // Markup characters must arrive unescaped, the empty value must add nothing, and the byte 0x92
    // must pass through as a single byte without conversion.
    page << SharedString("<a&b>") << SharedString() << SharedString("\x92");
    // The text is compared only once finish() has reported success.
    ASSERT_TRUE(page.finish());
    EXPECT_EQ(memory, "<a&b>\x92");
}

} // namespace
