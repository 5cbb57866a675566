// Bounded excerpts of page texts for panels.

#include "platform/Utf8.h"

#include <gtest/gtest.h>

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
