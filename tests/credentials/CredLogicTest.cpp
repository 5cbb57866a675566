// The credential store's plain parts: the slot table, the stored pair, the
// UTF-8 rule and the failure text. No keyring.

#include "credentials/CredPair.h"
#include "credentials/CredSlot.h"
#include "credentials/KeychainStatus.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

// Pins the table's order as well as its contents: entry i of the expected list is compared with
// entry i of CredSlot::all(), so a slot that is inserted or moved fails here even if its own data
// is right.
TEST(CredSlot, SevenSlotsInOrderWithTheirAccountsAndKinds) {
    using K = CredSlot::Kind;
    const struct {
        CredField field;
        const char* account;
        K kind;
    } expected[] = {
        {CredField::jw, "kvl.cred.jw", K::Pair},
        {CredField::portal, "kvl.cred.portal", K::Pair},
        {CredField::cxpwd, "kvl.cred.cxpwd", K::Pair},
        {CredField::cxcookie, "kvl.cred.cxcookie", K::Text},
        {CredField::water, "kvl.cred.water", K::Text},
        {CredField::cw, "kvl.cred.cw", K::Text},
        {CredField::xlpass, "kvl.cred.xlpass", K::Pair},
    };
    // Must stop the test on a mismatch, since the loop indexes all() by the expected list's length
    // and would run past the end of a shorter table.
    ASSERT_EQ(CredSlot::all().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& slot = CredSlot::all()[i];
        SCOPED_TRACE(expected[i].account);
        EXPECT_EQ(slot.field, expected[i].field);
        EXPECT_EQ(slot.account, expected[i].account);
        EXPECT_EQ(slot.kind, expected[i].kind);
        // Compares addresses, not contents: of() has to hand out the table's own entry, so a
        // lookup that returned a reference to an equal copy would fail.
        EXPECT_EQ(&CredSlot::of(expected[i].field), &slot);
        // The label a keyring manager shows names the slot's account.
        EXPECT_TRUE(slot.label.starts_with("Korvel: "));
        EXPECT_NE(slot.label.find("(" + std::string(slot.account) + ")"), std::string::npos);
    }
}

TEST(CredPair, WritesACompactObjectOfUserAndPassword) {
    EXPECT_EQ(CredPair::write("alice", "s3cret"), R"({"u":"alice","p":"s3cret"})");
    EXPECT_EQ(CredPair::write("alice", ""), R"({"u":"alice","p":""})");
    EXPECT_EQ(CredPair::write("a\"b\\c", "\n\x01"), R"({"u":"a\"b\\c","p":"\n\u0001"})");
    // The explicit length 3 keeps the NUL inside the password; built from the bare literal, the
    // string would end after "p".
    EXPECT_EQ(CredPair::write("张三", std::string("p\0w", 3)),
              "{\"u\":\"张三\",\"p\":\"p\\u0000w\"}");
    // Not UTF-8: there is no JSON text for it.
    EXPECT_EQ(CredPair::write("\xff", "pw"), std::nullopt);
    EXPECT_EQ(CredPair::write("alice", "\xc0\x80"), std::nullopt);
}

TEST(CredPair, ReadsOnlyPairsOfTwoNonEmptyStrings) {
    const struct {
        std::string stored;
        // What read() gives back: the pair in the compact form write() produces, with spacing,
        // member order and extra members gone, or an empty string if the stored text is refused. A
        // repeated key is judged by its last value, so "u":"a" followed by "u":1 is refused
        // although the first was good.
        std::string answer;
    } cases[] = {
        {R"({"u":"alice","p":"s3cret"})", R"({"u":"alice","p":"s3cret"})"},
        {R"( { "p" : "s3cret" , "u" : "alice" } )", R"({"u":"alice","p":"s3cret"})"},
        {R"({"u":"a","p":"b","remember":true,"x":{"y":[1]}})", R"({"u":"a","p":"b"})"},
        {R"({"u":"a","p":"b","u":"c"})", R"({"u":"c","p":"b"})"}, // the last one wins
        {R"({"u":"a","p":"b","u":1})", ""},
        {R"({"u":"张三","p":"\u5bc6\u0000"})", "{\"u\":\"张三\",\"p\":\"密\\u0000\"}"},
        {R"({"u":"alice","p":""})", ""},
        {R"({"u":"","p":"pw"})", ""},
        {R"({"u":"alice"})", ""},
        {R"({"p":"pw"})", ""},
        {R"({"u":1,"p":"pw"})", ""},
        {R"({"u":"alice","p":null})", ""},
        {R"({"u":["alice"],"p":"pw"})", ""},
        {R"({"u":{"u":"a","p":"b"},"p":"pw"})", ""},
        {R"([{"u":"a","p":"b"}])", ""},
        {R"("{\"u\":\"a\",\"p\":\"b\"}")", ""},
        {R"({"u":"a","p":"b"} x)", ""},
        {R"({"u":"a","p":"b")", ""},
        {"{\"u\":\"\xff\",\"p\":\"b\"}", ""},
        {"", ""},
        {"not json", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(CredPair::read(c.stored), c.answer);
    }
}

// A parser that recursed once per bracket could exhaust the stack at 100000 levels. The nested
// array is tried as the whole text, unclosed, as an extra member that is skipped, and as the
// password, where it is refused for not being a string.
TEST(CredPair, ReadsHugeAndDeepTextsWithoutTrouble) {
    const size_t depth = 100000;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(CredPair::read(deep), "");
    EXPECT_EQ(CredPair::read(std::string(depth, '[')), "");
    EXPECT_EQ(CredPair::read(R"({"u":"a","p":"b","x":)" + deep + "}"), R"({"u":"a","p":"b"})");
    EXPECT_EQ(CredPair::read(R"({"u":"a","p":)" + deep + "}"), "");

    // 4 << 20 is 4194304 characters. What write() makes is already compact, so reading it must
    // return exactly the same text.
    const std::string big(4 << 20, 'x');
    const auto stored = CredPair::write("alice", big);
    ASSERT_TRUE(stored);
    EXPECT_EQ(CredPair::read(*stored), *stored);
}

TEST(Utf8, AcceptsWellFormedTextIncludingNul) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {std::string("a\0b", 3), true},
        {"张三 ✓ 😀", true},
        {"\xf4\x8f\xbf\xbf", true}, // U+10FFFF
        {"\xff", false},
        {"\x80", false},             // a continuation on its own
        {"\xc0\x80", false},         // overlong NUL
        {"\xe0\x80\x80", false},     // overlong
        {"\xed\xa0\x80", false},     // a surrogate
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\xe5\xbc", false},         // cut short
        {"\xe5\xbc\x41", false},
    };
    for (const auto& c : cases) {
        // Printed with escapes, because several cases hold a NUL or bytes that are not valid text
        // and would garble the failure message.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(Utf8::valid(c.bytes), c.valid);
    }
}

TEST(KeychainStatus, SaveFailureCarriesTheSignedStatusInFullWidthBrackets) {
    EXPECT_EQ(KeychainStatus::saveFailure(KeychainStatus::NotAvailable),
              "fail: 存不进钥匙串（-25291）");
    EXPECT_EQ(KeychainStatus::saveFailure(KeychainStatus::UserCancelled),
              "fail: 存不进钥匙串（-128）");
    // A status without a sign, to show that the number goes into the text as it is.
    EXPECT_EQ(KeychainStatus::saveFailure(7), "fail: 存不进钥匙串（7）");
}

} // namespace
