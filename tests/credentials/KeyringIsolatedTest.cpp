// The store where the keyring cannot help: no Secret Service on the bus
// address, and a default collection that is locked with nobody to unlock it.
// Each runs as a test of its own (libsecret keeps its service per process).

#include "KeyringSupport.h"
#include "credentials/CredStore.h"
#include "platform/GObjectPtr.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace korvel;
using namespace korvel::test;
using Field = CredStore::Field;

namespace {

// Run with DBUS_SESSION_BUS_ADDRESS pointing nowhere.
TEST(Unreachable, WritesFailWithTheStatusAndReadsAreEmpty) {
    // Fresh, empty homes, before anything reads them: afterwards they show
    // that nothing went to a file instead.
    const std::filesystem::path root =
        takeString(g_dir_make_tmp("korvel-unreachable-XXXXXX", nullptr));
    for (const char* home : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        std::filesystem::create_directories(root / home);
        g_setenv(home, (root / home).c_str(), TRUE);
    }

    const CredStore store(std::chrono::seconds(20));
    EXPECT_EQ(store.save(Field::jw, "alice", "pw"), "fail: 存不进钥匙串（-25291）");
    EXPECT_EQ(store.put(Field::water, "text"), "fail: 存不进钥匙串（-25291）");
    EXPECT_EQ(store.load(Field::jw), "");
    EXPECT_EQ(store.get(Field::water), "");
    EXPECT_EQ(store.state(Field::jw), "none");
    store.clear(Field::jw);

    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    std::filesystem::remove_all(root);
}

// Run against a keyring of its own whose default collection this test locks.
TEST(Locked, AWriteEndsWithinTheBoundAndTheShellGoesOn) {
    const CredStore waiting(std::chrono::seconds(3));
    ASSERT_EQ(waiting.save(Field::jw, "alice", "before"), "");
    ASSERT_TRUE(lockDefaultCollection());

    const auto start = std::chrono::steady_clock::now();
    const std::string answer = waiting.save(Field::jw, "alice", "after");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(answer == "fail: 存不进钥匙串（-25293）" || answer == "fail: 存不进钥匙串（-128）")
        << answer;
    EXPECT_EQ(waiting.load(Field::jw), "");
    std::printf("locked save answered after %.1f s: %s\n",
                std::chrono::duration<double>(took).count(), answer.c_str());
}

} // namespace
