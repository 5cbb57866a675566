/*
 * Runs text rules over tables of raw strings: an order becomes a cashier link, an address is
 * accepted for opening, and a file name with its text is accepted for sharing. Links, addresses
 * and share names are trimmed first and then encoded or judged, and a refusal comes back as an
 * empty optional or a failure text. Names from a server take another path: they are rewritten
 * until they satisfy the name rule instead of being refused.
 */
#include "platform/GObjectPtr.h"
#include "services/PayLink.h"
#include "services/ShareRules.h"
#include "services/WebLink.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

using namespace std::string_literals;

// Stricter than usual URL encoding: even "-._~" is escaped, while letters, marks and numbers
// outside ASCII stay as they are. What is escaped goes byte by byte in UTF-8, so U+FF0C becomes
// %EF%BC%8C.
TEST(PayLink, KeepsLettersMarksAndNumbersAndEscapesEverythingElse) {
    // The s suffix on texts with a NUL keeps the whole literal; a plain one would end at the NUL
    // when made into a string.
    const struct {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"", ""},
        {"aZ09", "aZ09"},
        {"a=1&b=2/3", "a%3D1%26b%3D2%2F3"},
        {"-._~ +%", "%2D%2E%5F%7E%20%2B%25"},
        {"app_id=2021&biz={\"subject\":\"饮水 充值\"}&sign=ab+c/d==",
         "app%5Fid%3D2021%26biz%3D%7B%22subject%22%3A%22饮水%20充值%22%7D%26sign%3Dab%2Bc%2Fd%3D%"
         "3D"},
        // Marks stay with their letter; a joiner (a format character) does not.
        {"e\u0301\u0E01\u0E34", "e\u0301\u0E01\u0E34"},
        {"\U0001F468\u200D\U0001F469", "%F0%9F%91%A8%E2%80%8D%F0%9F%91%A9"},
        {"\U0001F600", "%F0%9F%98%80"},
        // Numbers of every kind, and letters beyond the first plane.
        {"\uFF11\u00B2\u216B\U00020000", "\uFF11\u00B2\u216B\U00020000"},
        {"\uFF0C\u3000\u3002", "%EF%BC%8C%E3%80%80%E3%80%82"},
        {"a\0b"s, "a%00b"},
        {"\x7F\n", "%7F%0A"},
        // Not UTF-8: nothing to encode, so no link at all.
        {"a\xFF", std::nullopt},
        {"a\xC3", std::nullopt},
        {"\xED\xA0\x80", std::nullopt},
        {"\xC0\xAF", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PayLink::encode(c.in), c.out) << c.in;
}

// Trimming comes before encoding, so the outer blanks of "  a=1&b=成 2\n" vanish and the inner one
// becomes %20. An empty order encodes to an empty string but makes no link.
TEST(PayLink, PutsTheTrimmedEncodedOrderBehindTheCashierPrefix) {
    const std::string prefix = "alipays://platformapi/startapp?appId=20000125&orderSuffix=";
    const struct {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"", std::nullopt},
        {" \t\r\n\u3000\u2028\u0085", std::nullopt},
        {"  a=1&b=成 2\n", prefix + "a%3D1%26b%3D成%202"},
        {"\u3000x/y\u00A0", prefix + "x%2Fy"},
        {" \xFF ", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto link = PayLink::link(c.in);
        EXPECT_EQ(link, c.out) << c.in;
        // Only letters, marks and numbers are left unescaped: the link always parses.
        if (link) {
            // The flag keeps the percent escapes as written while parsing. A null pointer would
            // mean that GLib rejects the link.
            EXPECT_TRUE(GUriPtr(g_uri_parse(link->c_str(), G_URI_FLAGS_ENCODED, nullptr))) << *link;
        }
    }
}

TEST(WebLink, OpensOnlyTrimmedHttpAndHttpsAddresses) {
    const struct {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"https://a.example/x?y=1#z", "https://a.example/x?y=1#z"},
        {"  http://a.example/ \r\n", "http://a.example/"},
        {"\u3000https://a.example/\u2028", "https://a.example/"},
        {"HTTP://a.example/", std::nullopt},
        {"Https://a.example/", std::nullopt},
        {"mailto:a@a.example", std::nullopt},
        {"tel:10086", std::nullopt},
        {"weixin://dl/scan", std::nullopt},
        {"com.example.app", std::nullopt},
        {"a.example", std::nullopt},
        {"", std::nullopt},
        {" \n", std::nullopt},
        {"https://a.example/%zz", std::nullopt}, // does not parse
        {"http://[::1/", std::nullopt},
        {"https://a.example/\0x"s, std::nullopt},
        {"https://a.example/\xFF", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebLink::address(c.in), c.out) << c.in;
}

// The name is trimmed, gets ".ics" unless it already ends in exactly that, and is then judged.
// "term.ICS" therefore becomes "term.ICS.ics".
TEST(ShareRules, NamesGetTheExtensionAndMustPassTheRule) {
    std::string chinese76;
    for (int i = 0; i < 76; ++i)
        chinese76 += "成";
    // The length limit shows at 76 code points, which make 80 with the extension; 77 are refused.
    // 75 letters plus U+20000 are 76 and pass, while 75 letters plus "e" and its accent are 77 and
    // fail.
    const struct {
        std::string in;
        std::optional<std::string> out; // the final name, or nothing when refused
    } cases[] = {
        {std::string(76, 'a'), std::string(76, 'a') + ".ics"},
        {std::string(77, 'a'), std::nullopt},
        // Code points are counted, not bytes or UTF-16 units; a combining
        // mark counts on its own.
        {chinese76, chinese76 + ".ics"},
        {chinese76 + "成", std::nullopt},
        {std::string(75, 'a') + "\U00020000", std::string(75, 'a') + "\U00020000.ics"},
        {std::string(74, 'a') + "e\u0301", std::string(74, 'a') + "e\u0301.ics"},
        {std::string(75, 'a') + "e\u0301", std::nullopt},
        {"课程表", "课程表.ics"},
        {"2025-2026_第1学期.课表", "2025-2026_第1学期.课表.ics"},
        {"Ünïcode_名前-१२\uFF11\u203F", "Ünïcode_名前-१२\uFF11\u203F.ics"},
        {"", ".ics"},
        {" \t\n\u3000", ".ics"},
        {"  term.ics\r\n", "term.ics"},
        {"term.ics", "term.ics"},
        {"term.ICS", "term.ICS.ics"},
        {"term.Ics.ics", "term.Ics.ics"},
        {"my term", std::nullopt},
        {"a/b", std::nullopt},
        {"a:b", std::nullopt},
        {"a\\b", std::nullopt},
        {"a\0b"s, std::nullopt},
        {"a\nb", std::nullopt},
        {"a\u200Bb", std::nullopt},
        {"\u2460", std::nullopt}, // a number, but not a decimal digit
        {"a\xFF", std::nullopt},
        // Never a way out of the directory: "." and ".." always get the
        // extension, and no separator passes.
        {".", "..ics"},
        {"..", "...ics"},
        {"../term", std::nullopt},
        {"..\\term", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"~/term", std::nullopt},
        {"%2e%2e%2fterm", std::nullopt},
    };
    for (const auto& c : cases) {
        // The text and the page flag are fixed to acceptable values, so only the name can cause a
        // refusal.
        const auto result = ShareRules::check(c.in, "BEGIN:VCALENDAR", true);
        if (c.out) {
            EXPECT_TRUE(result.ok) << c.in;
            EXPECT_EQ(result.name, *c.out) << c.in;
            EXPECT_EQ(result.failure, "") << c.in;
        } else {
            EXPECT_FALSE(result.ok) << c.in;
            // A refused name comes back empty, so a caller who overlooks ok gets no usable name.
            EXPECT_EQ(result.failure, "fail: 文件名不合适") << c.in;
            EXPECT_EQ(result.name, "") << c.in;
        }
    }
}

// Rows with several faults fix the order: "a/b" with no text and no page is told about the text,
// with too much text about the size, and with good text about the page. The name is reported only
// when all else holds.
TEST(ShareRules, ChecksTextThenSizeThenPageThenName) {
    const size_t limit = 4194304;
    // The rows are built from the number here, so a changed constant has to stop the test before
    // they check the wrong sizes.
    ASSERT_EQ(ShareRules::kMaxBytes, limit);
    // Multi-byte text is counted in UTF-8 bytes.
    std::string wide;
    // 4194304 / 3 is 1398101, and that many three-byte characters make 4194303 bytes. One "x"
    // reaches the limit exactly and is accepted; "xx" is one byte over.
    for (size_t i = 0; i < limit / 3; ++i)
        wide += "成";
    // Only zero bytes count as no content: a single blank or a NUL is accepted.
    const struct {
        std::string name;
        std::string text;
        bool host;
        std::string answer; // "" when accepted
    } cases[] = {
        {"a/b", "", false, "fail: 没有内容"},
        {"term", "", true, "fail: 没有内容"},
        {"a/b", std::string(limit + 1, 'x'), false, "fail: 内容太大"},
        {"term", std::string(limit + 1, 'x'), true, "fail: 内容太大"},
        {"term", std::string(limit, 'x'), true, ""},
        {"term", wide + "x", true, ""},
        {"term", wide + "xx", true, "fail: 内容太大"},
        {"a/b", "x", false, "fail: 界面还没准备好"},
        {"term", "x", false, "fail: 界面还没准备好"},
        {"a/b", "x", true, "fail: 文件名不合适"},
        {"term", " ", true, ""},
        {"term", "\0"s, true, ""},
    };
    for (const auto& c : cases) {
        const auto result = ShareRules::check(c.name, c.text, c.host);
        EXPECT_EQ(result.ok, c.answer.empty()) << c.name << " " << c.text.size();
        EXPECT_EQ(result.failure, c.answer) << c.name << " " << c.text.size();
        // The accepted rows all use the name "term", hence the one expected result.
        EXPECT_EQ(result.name, c.answer.empty() ? "term.ics" : "") << c.name;
    }
}

} // namespace

// No input is refused here. Characters outside the rule become "_" one for one, a stray byte
// included, and a name left with nothing meaningful becomes "download".
TEST(ShareRules, MakesAnyServerNameSafe) {
    const std::string longName = std::string(100, 'a') + ".pdf";
    // Cutting spares the extension: 100 letters and ".pdf" shrink to 76 letters and ".pdf", 80 in
    // all. In the last row the cut drops the two real characters and leaves only replaced ones, so
    // the fallback is used.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.bashrc", ".._.._.bashrc"}, // no separator survives
        {"成绩 单?.xlsx", "成绩_单_.xlsx"},
        {"..", "download"},
        {"", "download"},
        {"a\xff.txt", "a_.txt"},
        {longName, std::string(76, 'a') + ".pdf"},
        // What a cut keeps is what must mean something.
        {std::string(80, '?') + "成绩", "download"},
    };
    for (const auto& c : cases) {
        const auto safe = ShareRules::safeName(c.in);
        EXPECT_EQ(safe, c.out) << c.in;
        // Ties the rewriting to the checking rule: if one changes without the other, this fails.
        EXPECT_TRUE(ShareRules::nameAllowed(safe)) << safe;
    }
}
