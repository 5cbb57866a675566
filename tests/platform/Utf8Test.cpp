// The one reader of UTF-8 sequences, the repair, and bounded excerpts of
// page texts for panels.

#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvel;

TEST(Utf8, ExcerptsStopBetweenCharactersAndMarkWhatWasLeftOut) {
    std::string long300k;
    for (int i = 0; i < 300000; ++i)
        long300k += "成";
    const struct {
        std::string text;
        std::string excerpt;
    } cases[] = {
        {"", ""},
        {"注意", "注意"},
        {"abcdef", "abcdef"},   // exactly the limit: nothing left out
        {"abcdefg", "abcdef…"}, // one over
        {long300k, "成成成成成成…"},
        {"abcd    efg", "abcd…"},   // no blanks before the mark
        {"a\nb\nc\nd", "a\nb\nc…"}, // at most three lines
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"}, // a stray byte shows as U+FFFD
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80"
         "\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
         "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80"
         "\xf0\x9f\x98\x80…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8::excerpt(c.text, 6, 3), c.excerpt) << c.text.substr(0, 20);
}

TEST(Utf8, ReadsEachSequenceOrTheMaximalPartThatCannotBeCompleted) {
    const struct {
        std::string text;
        size_t length;
        bool ok;
    } cases[] = {
        {std::string(1, '\0'), 1, true},
        {"a", 1, true},
        {"\xc3\xa9", 2, true},
        {"\xe4\xb8\xad", 3, true},
        {"\xf0\x9f\x98\x80", 4, true},
        {"\xf4\x8f\xbf\xbf", 4, true},  // U+10FFFF
        {"\x80", 1, false},             // a lone continuation byte
        {"\xc0\xaf", 1, false},         // overlong
        {"\xe0\x80\xaf", 1, false},     // overlong
        {"\xed\xa0\x80", 1, false},     // a surrogate
        {"\xf4\x90\x80\x80", 1, false}, // above U+10FFFF
        {"\xf5\x80", 1, false},
        {"\xe4\xb8", 2, false},  // cut at the end
        {"\xe4\xb8x", 2, false}, // cut in the middle
        {"\xf0\x9f\x98", 3, false},
    };
    for (const auto& c : cases) {
        const auto sequence = Utf8::next(c.text);
        EXPECT_EQ(sequence.length, c.length) << c.text;
        EXPECT_EQ(sequence.ok, c.ok) << c.text;
        // Also amid ASCII that the check steps over a word at a time.
        for (const std::string pad : {"", "abcdefg", "abcdefghijklm"})
            EXPECT_EQ(Utf8::valid(pad + c.text + pad), c.ok && c.length == c.text.size())
                << pad << c.text;
    }
    EXPECT_EQ(Utf8::wellFormed("a\xe4\xb8x\xff中"), "a\ufffdx\ufffd中");
    EXPECT_EQ(Utf8::wellFormed(std::string("\0\xff", 2)), std::string("\0\ufffd", 4));
}

TEST(Utf8, CutsAtTheEdgeOfTheCharacterAtOrBeforeEachByte) {
    const struct {
        std::string text;
        std::vector<size_t> edges; // the cut at each byte, 0 to the end
    } cases[] = {
        {"", {0}},
        {"ab", {0, 1, 2}},
        {"\xc3\xa9", {0, 0, 2}},
        {"a\xe4\xb8\xad"
         "b",
         {0, 1, 1, 1, 4, 5}},
        {"\xf0\x9f\x98\x80", {0, 0, 0, 0, 4}},
        {"\xe4\xb8\xad\xe6\x96\x87", {0, 0, 0, 3, 3, 3, 6}},
        {"\x80\x80", {0, 1, 2}},                      // stray continuation bytes
        {"\xc3\xa9\x80", {0, 0, 2, 3}},               // one more than the sequence takes
        {"\xf0\x9f\x98\x80\x80", {0, 0, 0, 0, 4, 5}}, // the same, four back
        {"\xe4\xb8x", {0, 0, 2, 3}},                  // cut short: kept as next() reads it
        {"\xed\xa0\x80", {0, 1, 2, 3}},               // a surrogate is three stray bytes
        {"\xff\x80", {0, 1, 2}},
        {std::string("\0\xc3\xa9", 3), {0, 1, 1, 3}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.edges.size(), c.text.size() + 1) << c.text;
        for (size_t at = 0; at <= c.text.size(); ++at)
            EXPECT_EQ(Utf8::edgeBefore(c.text, at), c.edges[at]) << c.text << " at " << at;
        EXPECT_EQ(Utf8::edgeBefore(c.text, c.text.size() + 5), c.text.size()) << c.text;
    }
}

TEST(Utf8, CountsUnitsAsAScriptCountsALength) {
    const struct {
        const char* text;
        size_t units;
    } cases[] = {{"", 0},     {"a/b", 3},        {"é", 1},
                 {"中文", 2}, {"\U0001F600", 2}, {"a\U0001F600中", 4}};
    for (const auto& c : cases)
        EXPECT_EQ(Utf8::utf16Length(c.text), c.units) << c.text;
    EXPECT_EQ(Utf8::utf16Length(std::string("\0\0", 2)), 2u);
}
