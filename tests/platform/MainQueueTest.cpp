// The main thread's paced queue, on a real GLib main context.

#include "platform/MainQueue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace korvel;

namespace {

// Runs turns of the default main context until `done` holds (bounded).
template <typename Done> bool turnUntil(Done done, int turns = 100'000) {
    for (int i = 0; i < turns && !done(); ++i)
        g_main_context_iteration(nullptr, FALSE);
    return done();
}

} // namespace

TEST(MainQueue, RunsTasksFromAnyThreadOnceEachInOrder) {
    std::vector<int> ran;
    std::thread poster([&ran] {
        for (int i = 0; i < 1000; ++i)
            MainQueue::post([&ran, i] { ran.push_back(i); });
    });
    poster.join();
    ASSERT_TRUE(turnUntil([&] { return ran.size() >= 1000; }));
    for (int i = 0; i < 10; ++i) // nothing runs twice
        g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(ran.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(ran[i], i);
}

TEST(MainQueue, RunsCheapTasksInOneTurnAndLetsDrawingInBetweenCostlyOnes) {
    int cheap = 0;
    for (int i = 0; i < 100; ++i)
        MainQueue::post([&cheap] { ++cheap; });
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(cheap, 100);

    // Each of these takes longer than a turn's share.
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i)
        MainQueue::post([&order] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            order.push_back("task");
        });
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(order, std::vector<std::string>{"task"});
    // A redraw that became due meanwhile goes before the rest.
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE + 20,
        [](gpointer data) -> gboolean {
            static_cast<std::vector<std::string>*>(data)->push_back("draw");
            return G_SOURCE_REMOVE;
        },
        &order, nullptr);
    ASSERT_TRUE(turnUntil([&] { return order.size() >= 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"task", "draw", "task", "task"}));
}
