// The store where the keyring cannot help: no Secret Service on the bus
// address, and a default collection that is locked with nobody to unlock it.
// Each runs as a test of its own (libsecret keeps its service per process).

#include "KeyringSupport.h"
#include "TestSupport.h"
#include "credentials/CredStore.h"
#include "credentials/KeychainStatus.h"
#include "credentials/Keyring.h"
#include "platform/GObjectPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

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
    EXPECT_EQ(store.clear(Field::jw), "fail: 钥匙串里删不掉（-25291）");

    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    std::filesystem::remove_all(root);
}

// What a person does at the unlock prompt: waits for its window, focuses it
// and presses keys there. Ended by the destructor if it is still waiting.
class PromptAnswer {
  public:
    explicit PromptAnswer(std::vector<std::string> keys) {
        std::vector<std::string> args = {"xdotool", "search",       "--sync",      "--onlyvisible",
                                         "--class", "gcr-prompter", "windowfocus", "--sync"};
        args.insert(args.end(), keys.begin(), keys.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        GErrorPtr error;
        g_spawn_async(nullptr, argv.data(), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                      nullptr, nullptr, &pid_, GErrorOut(error));
        EXPECT_FALSE(error) << error->message;
    }
    ~PromptAnswer() {
        if (!pid_)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        g_spawn_close_pid(pid_);
    }

  private:
    GPid pid_ = 0;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The tests below each run against a keyring of their own, on a display of
// their own, whose default collection they lock. One lock per run: after an
// unanswered prompt is dismissed, gnome-keyring 42 may abort on the next
// unlock (an assertion in its unlock prompt), and D-Bus starts a fresh one.

TEST(Locked, AnUnansweredPromptEndsAtTheBound) {
    const CredStore store(std::chrono::seconds(3));
    ASSERT_EQ(store.save(Field::jw, "alice", "before"), "");
    ASSERT_TRUE(lockDefaultCollection());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store.save(Field::jw, "alice", "after"), "fail: 存不进钥匙串（-25293）");
    std::printf("unanswered unlock answered after %.1f s\n", secondsSince(start));
}

TEST(Locked, ADismissedPromptAnswersAsCancelled) {
    const CredStore store(std::chrono::seconds(30));
    ASSERT_EQ(store.put(Field::cw, "before"), "");
    ASSERT_TRUE(lockDefaultCollection());

    PromptAnswer escape({"key", "Escape"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store.put(Field::cw, "after"), "fail: 存不进钥匙串（-128）");
    std::printf("dismissed unlock answered after %.1f s\n", secondsSince(start));
}

// The keyring's password, as the session set it, a key at a time (xdotool's
// "type" loses keys on this display).
const std::vector<std::string> kTypePassword = {"key", "--delay", "50", "k", "o", "r", "v",     "e",
                                                "l",   "minus",   "t",  "e", "s", "t", "Return"};

TEST(Locked, AnAnsweredPromptLetsTheWriteThrough) {
    const CredStore store(std::chrono::seconds(30));
    ASSERT_EQ(store.put(Field::water, "before"), "");
    ASSERT_TRUE(lockDefaultCollection());
    {
        PromptAnswer unlock(kTypePassword);
        EXPECT_EQ(store.put(Field::water, "after"), "");
    }
    EXPECT_EQ(store.get(Field::water), "after");
    EXPECT_EQ(itemsOf(CredSlot::of(Field::water)).size(), 1u);
}

TEST(Locked, AnAnsweredPromptLetsTheReadThrough) {
    const CredStore store(std::chrono::seconds(30));
    ASSERT_EQ(store.save(Field::portal, "alice", "pw"), "");
    ASSERT_TRUE(lockDefaultCollection());
    PromptAnswer unlock(kTypePassword);
    EXPECT_EQ(store.load(Field::portal), R"({"u":"alice","p":"pw"})");
}

// A keyring that stops (SIGSTOP) during a write or clear, so that the call
// runs out of time and is answered as a failure (but a clear of nothing
// changed nothing either way); the service goes on later and handles what
// was sent. The slot must then hold what it held before.
// `atChange`: stopped just as the change is sent, after the slot was read;
// otherwise before the call starts.
struct LateChange {
    const char* name;
    bool atChange;
    bool clear;
    const char* before; // nullptr: no item
};

const LateChange kLateChanges[] = {
    {"WriteStoppedBeforeItStarts", false, false, "old"},
    {"WriteStoppedAsItIsSent", true, false, "old"},
    {"FirstWriteStoppedAsItIsSent", true, false, nullptr},
    {"ClearStoppedAsItIsSent", true, true, "old"},
    {"ClearOfNothingStoppedAsItIsSent", true, true, nullptr},
};

class Hung : public testing::TestWithParam<LateChange> {};

TEST_P(Hung, AChangeAnsweredAsFailedLeavesTheSlotAsItWas) {
    const auto& change = GetParam();
    const CredSlot& slot = CredSlot::of(Field::water);
    const Keyring keyring(std::chrono::milliseconds(1500));
    if (change.before) {
        ASSERT_EQ(keyring.store(slot, change.before), KeychainStatus::Success);
    } else {
        ASSERT_EQ(keyring.lookup(slot).status, KeychainStatus::ItemNotFound);
    }
    // Asked once the service has started.
    const pid_t daemon = keyringDaemon();
    ASSERT_GT(daemon, 0);

    bool stopped = false;
    if (change.atChange) {
        Keyring::beforeChangeForTesting([&] {
            Keyring::beforeChangeForTesting({}); // the undoing must get through
            stopped = kill(daemon, SIGSTOP) == 0;
        });
    } else {
        stopped = kill(daemon, SIGSTOP) == 0;
    }
    const int status = change.clear ? keyring.clear(slot) : keyring.store(slot, "new");
    kill(daemon, SIGCONT);
    Keyring::beforeChangeForTesting({});
    ASSERT_TRUE(stopped) << "the service was never stopped";
    EXPECT_EQ(status, change.clear && !change.before ? KeychainStatus::ItemNotFound
                                                     : KeychainStatus::StayedLocked);

    // Calls answer at once as failed until the shell hears the service again.
    Keyring::Secret now{KeychainStatus::StayedLocked, {}};
    for (int attempt = 0; attempt < 100 && now.status == KeychainStatus::StayedLocked; ++attempt) {
        now = keyring.lookup(slot);
        if (now.status == KeychainStatus::StayedLocked)
            g_usleep(200'000);
    }
    if (change.before) {
        EXPECT_EQ(now.status, KeychainStatus::Success);
        EXPECT_EQ(now.bytes, change.before);
    } else {
        EXPECT_EQ(now.status, KeychainStatus::ItemNotFound) << now.bytes;
    }
    EXPECT_EQ(itemsOf(slot).size(), change.before ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Late, Hung, testing::ValuesIn(kLateChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// The end of the process while a write waits on a stopped service: the
// caller is let go long before its bound, and nothing starts afterwards.
TEST(Closing, AWaitingCallLetsGoAndLaterCallsAnswerAtOnce) {
    const CredSlot& slot = CredSlot::of(Field::cw);
    const Keyring keyring(std::chrono::seconds(60));
    ASSERT_EQ(keyring.store(slot, "old"), KeychainStatus::Success);
    const pid_t daemon = keyringDaemon();
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(kill(daemon, SIGSTOP), 0);

    std::atomic<int> status = 1;
    std::thread caller([&] { status = keyring.store(slot, "new"); });
    g_usleep(500'000); // the write is on its way
    const auto start = std::chrono::steady_clock::now();
    Keyring::close();
    caller.join();
    const double took = secondsSince(start);
    kill(daemon, SIGCONT);
    std::printf("a waiting call let go by the close after %.2f s\n", took);
    EXPECT_EQ(status, KeychainStatus::StayedLocked);
    EXPECT_LT(took, 30.0); // its bound is 60 s
    EXPECT_EQ(keyring.lookup(slot).status, KeychainStatus::StayedLocked);
    EXPECT_EQ(keyring.clear(slot), KeychainStatus::StayedLocked);
    Keyring::close(); // once is enough
}

} // namespace
