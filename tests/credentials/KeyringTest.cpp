// The credential store and its page commands against the real gnome-keyring
// of the test session.

#include "credentials/Keyring.h"
#include "KeyringSupport.h"
#include "bridge/CommandTable.h"
#include "bridge/CredentialCommands.h"
#include "credentials/CredPair.h"
#include "credentials/CredStore.h"
#include "credentials/KeychainStatus.h"
#include "platform/GObjectPtr.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::test;
using Field = CredStore::Field;

namespace {

// Runs each test on empty slots of the session's one keyring. Clearing before as well as after
// means that items left by a run that died halfway cannot change the next result.
class KeyringTest : public ::testing::Test {
  protected:
    void SetUp() override { clearAll(); }
    void TearDown() override { clearAll(); }
    void clearAll() {
        for (const auto& slot : CredSlot::all())
            store_.clear(slot.field);
    }

    CredStore store_{std::chrono::seconds(20)};
};

// Follows one pair through its whole life. The store answers a write or a clear with an empty
// string on success and a "fail: ..." text otherwise, so comparing with "" checks for success and
// prints the reason when there is one.
TEST_F(KeyringTest, PairSlotSavesLoadsAndClears) {
    EXPECT_EQ(store_.state(Field::jw), "none");
    EXPECT_EQ(store_.load(Field::jw), "");

    EXPECT_EQ(store_.save(Field::jw, "alice", "s3cret 密码"), "");
    EXPECT_EQ(store_.load(Field::jw), R"({"u":"alice","p":"s3cret 密码"})");
    EXPECT_EQ(store_.state(Field::jw), "ok");
    // Read as a text, the slot holds the compact JSON that was written.
    EXPECT_EQ(store_.get(Field::jw), *CredPair::write("alice", "s3cret 密码"));

    // One item, labelled after the slot, its secret UTF-8 text.
    const auto items = itemsOf(CredSlot::of(Field::jw));
    // An assertion, since items[0] below must not be read from an empty list.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "Korvel: school account (kvl.cred.jw)");
    EXPECT_EQ(items[0].contentType, "text/plain");

    EXPECT_EQ(store_.clear(Field::jw), "");
    EXPECT_EQ(store_.state(Field::jw), "none");
    EXPECT_TRUE(itemsOf(CredSlot::of(Field::jw)).empty());
    EXPECT_EQ(store_.clear(Field::jw), ""); // nothing there: no complaint
}

// itemsOf returns every match for the account, so a write that added an item instead of replacing
// the old one would give a size of 2 here. The newest value alone would not reveal it.
TEST_F(KeyringTest, ASecondWriteReplacesTheItemInPlace) {
    EXPECT_EQ(store_.save(Field::portal, "alice", "first"), "");
    EXPECT_EQ(store_.save(Field::portal, "bob", "second"), "");
    EXPECT_EQ(store_.load(Field::portal), R"({"u":"bob","p":"second"})");
    EXPECT_EQ(itemsOf(CredSlot::of(Field::portal)).size(), 1u);

    EXPECT_EQ(store_.put(Field::water, "one"), "");
    EXPECT_EQ(store_.put(Field::water, "two"), "");
    const auto items = itemsOf(CredSlot::of(Field::water));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].secret, "two");
}

// Saving is more lenient than loading. A pair with an empty password is accepted by save, but load
// then answers with an empty string and state says "broken", which keeps it apart from "none", the
// answer for an empty slot.
TEST_F(KeyringTest, PairsThatAreNotUsableLoadEmptyAndReportBroken) {
    EXPECT_EQ(store_.save(Field::xlpass, "13800000000", ""), "");
    EXPECT_EQ(store_.load(Field::xlpass), "");
    EXPECT_EQ(store_.state(Field::xlpass), "broken");

    // put writes the text unexamined as a pair. load then returns only u and p, so the extra
    // member "remember" is gone from its answer.
    EXPECT_EQ(store_.put(Field::cxpwd, R"({"u":"a","p":"b","remember":true})"), "");
    EXPECT_EQ(store_.load(Field::cxpwd), R"({"u":"a","p":"b"})");

    EXPECT_EQ(store_.put(Field::cxpwd, "not a pair"), "");
    EXPECT_EQ(store_.state(Field::cxpwd), "broken");
}

// Covers refusals made before anything is written: the slot that was empty still reads "none", and
// the one that held "kept" still holds it.
TEST_F(KeyringTest, RefusesWhatCannotBeStoredAndKeepsThePreviousValue) {
    EXPECT_EQ(store_.save(Field::jw, "", "pw"), "fail: 账号是空的");
    // The byte 0xff never occurs in UTF-8, so no JSON text can be made from this name.
    EXPECT_EQ(store_.save(Field::jw, "\xff", "pw"), "fail: 拼不出内容");
    EXPECT_EQ(store_.state(Field::jw), "none");

    EXPECT_EQ(store_.put(Field::cw, "kept"), "");
    // These are the first two bytes of a three-byte character, so the text breaks off in the
    // middle of a sequence.
    EXPECT_EQ(store_.put(Field::cw, "\xe5\xbc"), "fail: 编码不对");
    EXPECT_EQ(store_.get(Field::cw), "kept");
}

TEST_F(KeyringTest, TextSlotKeepsAnyTextByteForByte) {
    const size_t depth = 100000;
    // Awkward texts: a lone space, zero bytes inside and at the end, brackets nested 100000 deep,
    // and a text of 4194304 + 6 = 4194310 bytes. The deep nesting matters because state below
    // examines the text as a pair and has to cope with it.
    const std::string texts[] = {
        " ",
        std::string("a\0b\0", 4),
        std::string(depth, '[') + std::string(depth, ']'),
        std::string(4 << 20, 'x') + "张三",
    };
    for (const auto& text : texts) {
        // Traces the size, because printing the text itself would put megabytes into a failure
        // message.
        SCOPED_TRACE(text.size());
        EXPECT_EQ(store_.put(Field::cxcookie, text), "");
        EXPECT_EQ(store_.get(Field::cxcookie), text);
        EXPECT_EQ(store_.state(Field::cxcookie), "broken"); // as a pair it is not one
    }
    // An empty text is stored like any other by the store itself.
    EXPECT_EQ(store_.put(Field::cxcookie, ""), "");
    // An empty text still makes an item. Refusing one is left to the page's commands, as the text
    // command test below expects.
    EXPECT_EQ(itemsOf(CredSlot::of(Field::cxcookie)).size(), 1u);
}

// The bytes are planted with storeRaw because put refuses text that is not UTF-8. Such an item
// counts as absent: state answers "none", not "broken" as it does for valid text that is no pair.
TEST_F(KeyringTest, StoredBytesThatAreNotUtf8ReadAsNothing) {
    ASSERT_TRUE(storeRaw(CredSlot::of(Field::jw), "{\"u\":\"\xff\"}"));
    EXPECT_EQ(store_.get(Field::jw), "");
    EXPECT_EQ(store_.load(Field::jw), "");
    EXPECT_EQ(store_.state(Field::jw), "none");
}

// Each slot gets its own account name as the password, so a value that landed in or came from
// another slot would show up as the wrong name.
TEST_F(KeyringTest, SlotsAreIndependent) {
    for (const auto& slot : CredSlot::all())
        ASSERT_EQ(store_.save(slot.field, "user", std::string(slot.account)), "");
    // Only this slot may become empty; the loop checks that the others kept their pairs.
    store_.clear(Field::cxpwd);
    for (const auto& slot : CredSlot::all()) {
        SCOPED_TRACE(slot.account);
        if (slot.field == Field::cxpwd)
            EXPECT_EQ(store_.get(slot.field), "");
        else
            EXPECT_EQ(store_.load(slot.field),
                      R"({"u":"user","p":")" + std::string(slot.account) + "\"}");
    }
}

// The page's commands, each reaching its own slot.
class CommandsTest : public KeyringTest {
  protected:
    // The base version must be called explicitly, since this override replaces it and the slots
    // would otherwise not be cleared first. The store belongs to the base class, so it outlives
    // the table routed to it.
    void SetUp() override {
        KeyringTest::SetUp();
        CredentialCommands::route(table_, store_);
    }
    std::string call(const char* name, CommandTable::Args args = {}) {
        return table_.dispatch(name, args);
    }
    CommandTable table_;
};

TEST_F(CommandsTest, PairCommandsReachTheirSlots) {
    // One row per pair slot. The store is asked directly with field after each command has run, so
    // a command wired to the wrong slot fails even if its save and load agree with each other.
    const struct {
        Field field;
        const char *load, *save, *state, *clear;
    } rows[] = {
        {Field::jw, "loadCred", "saveCred", "credState", "clearCred"},
        {Field::portal, "loadPortalCred", "savePortalCred", "portalCredState", "clearPortalCred"},
        {Field::cxpwd, "loadCxPwd", "saveCxPwd", "cxPwdState", "clearCxPwd"},
        {Field::xlpass, "loadXlPwd", "saveXlPwd", "xlPwdState", "clearXlPwd"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.save);
        EXPECT_EQ(call(row.clear), ""); // never written: no complaint
        EXPECT_EQ(call(row.state), "none");
        // Without arguments the account counts as empty, which gives the same refusal as an empty
        // account passed to the store.
        EXPECT_EQ(call(row.save), "fail: 账号是空的");
        // Arguments beyond the second are accepted and dropped.
        EXPECT_EQ(call(row.save, {"u1", "p1", "ignored"}), "");
        EXPECT_EQ(store_.get(row.field), R"({"u":"u1","p":"p1"})");
        EXPECT_EQ(call(row.load), R"({"u":"u1","p":"p1"})");
        EXPECT_EQ(call(row.state), "ok");
        // A missing password counts as an empty one: the save succeeds and replaces the good pair,
        // which then reads as broken.
        EXPECT_EQ(call(row.save, {"u1"}), "");
        EXPECT_EQ(call(row.state), "broken");
        EXPECT_EQ(call(row.load), "");
        EXPECT_EQ(call(row.clear), "");
        EXPECT_EQ(store_.get(row.field), "");
    }
}

// These commands differ from the store beneath them, which takes an empty text. Here a missing and
// an empty argument get the same refusal, and neither touches what the slot already holds.
TEST_F(CommandsTest, TextCommandsReachTheirSlotsAndRefuseAnEmptyText) {
    const struct {
        Field field;
        const char *save, *load, *state, *clear;
    } rows[] = {
        {Field::water, "saveWater", "loadWater", "waterState", "clearWater"},
        {Field::cw, "saveCw", "loadCw", "cwState", "clearCw"},
        {Field::cxcookie, "cxSave", "cxLoad", "cxState", "cxClear"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.save);
        EXPECT_EQ(call(row.state), "none");
        EXPECT_EQ(call(row.save), "fail: 没有可存的内容");
        EXPECT_EQ(call(row.save, {""}), "fail: 没有可存的内容");
        EXPECT_TRUE(itemsOf(CredSlot::of(row.field)).empty()); // nothing stored
        EXPECT_EQ(call(row.save, {"{\"k\":1}"}), "");
        EXPECT_EQ(store_.get(row.field), "{\"k\":1}");
        EXPECT_EQ(call(row.load), "{\"k\":1}");
        // The text is no u and p pair, yet the answer is "ok": these commands do not ask for a
        // pair, unlike the store's own state in the cxcookie test above.
        EXPECT_EQ(call(row.state), "ok");
        EXPECT_EQ(call(row.save, {""}), "fail: 没有可存的内容");
        EXPECT_EQ(call(row.load), "{\"k\":1}"); // left as it was
        // Only a text of length zero is refused; a single space is content.
        EXPECT_EQ(call(row.save, {" "}), "");
        EXPECT_EQ(call(row.load), " ");
        EXPECT_EQ(call(row.clear), "");
        EXPECT_EQ(call(row.state), "none");
        EXPECT_EQ(call(row.load), "");
    }
}

// Checks the mapping from GError to status on made-up errors, so it needs neither the fixture nor
// a keyring. The same code number can occur in several domains, so each row gives both.
TEST(KeyringStatus, ErrorsReadAsKeyringStatuses) {
    const struct {
        GQuark domain;
        int code;
        int status;
    } cases[] = {
        {SECRET_ERROR, SECRET_ERROR_IS_LOCKED, KeychainStatus::StayedLocked},
        {SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT, KeychainStatus::ItemNotFound},
        {SECRET_ERROR, SECRET_ERROR_PROTOCOL, KeychainStatus::Failed},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, KeychainStatus::UserCancelled},
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, KeychainStatus::NotAvailable}, // no bus socket
        {G_IO_ERROR, G_IO_ERROR_FAILED, KeychainStatus::NotAvailable},    // cannot autolaunch
        {G_IO_ERROR, G_IO_ERROR_DBUS_ERROR, KeychainStatus::Failed},
        {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, KeychainStatus::NotAvailable},
        {G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, KeychainStatus::NotAvailable},
        {G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED, KeychainStatus::NotAvailable},
        {G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, KeychainStatus::NotAvailable},
        {G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, KeychainStatus::Failed},
        {G_FILE_ERROR, G_FILE_ERROR_NOENT, KeychainStatus::Failed},
    };
    // A null error means that the call succeeded.
    EXPECT_EQ(Keyring::statusOf(nullptr), KeychainStatus::Success);
    for (const auto& c : cases) {
        // The message is the same for each row, so the status can only come from the domain and
        // the code.
        GErrorPtr error(g_error_new_literal(c.domain, c.code, "x"));
        SCOPED_TRACE(std::string(g_quark_to_string(c.domain)) + " " + std::to_string(c.code));
        EXPECT_EQ(Keyring::statusOf(error.get()), c.status);
    }
}

} // namespace
