#include "platform/GObjectPtr.h"
#include "services/PayLink.h"
#include "services/WebLink.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

using namespace std::string_literals;

TEST(PayLink, KeepsLettersMarksAndNumbersAndEscapesEverythingElse) {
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

} // namespace
