// The kept buffers of large answers: what they carry into the next answer
// and how much of them stays.

#include "net/BufferPool.h"
#include "net/ResponseText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using namespace korvel;

namespace {

constexpr size_t kMiB = 1u << 20;

std::string filled(size_t room, char c) {
    std::string text;
    text.reserve(room);
    text.assign(room, c);
    return text;
}

} // namespace

TEST(BufferPool, AReusedBufferCarriesNoByteOfTheAnswerBefore) {
    auto& pool = BufferPool::shared();
    pool.dropIdle(BufferPool::Clock::now() + BufferPool::kQuiet);
    // Two answers' buffers, full of their text, with room for the next.
    pool.give(filled(6 * kMiB, '"'));
    pool.give(filled(4 * kMiB, 'S'));
    ASSERT_GE(pool.keptBytes(), 10 * kMiB);

    // The next, shorter answer, declared and then growing past its guess,
    // in pieces as the relay reads them.
    std::string body;
    for (int i = 0; body.size() < 3 * kMiB; ++i)
        body += "<td class=\"c\">课程 " + std::to_string(i) + "</td>\n";
    ResponseText text;
    text.reserve(kMiB);
    for (size_t at = 0; at < body.size(); at += 64 * 1024)
        text.append(std::string_view(body).substr(at, 64 * 1024));
    EXPECT_LT(pool.keptBytes(), 10 * kMiB) << "no kept buffer was used";
    auto got = text.finish();
    EXPECT_TRUE(got.text == body) << got.text.size() << " bytes, not " << body.size();
    ASSERT_TRUE(got.escaped);
    EXPECT_TRUE(nlohmann::json::parse("\"" + *got.escaped + "\"", nullptr, false) == body);
    pool.dropIdle(BufferPool::Clock::now() + BufferPool::kQuiet);
}

TEST(BufferPool, KeepsTheLargestUpToItsCapAndGivesThemBackWhenQuiet) {
    BufferPool pool(10 * kMiB);
    const auto start = BufferPool::Clock::now();
    pool.give(filled(3 * kMiB, 'a'), start);
    pool.give(filled(4 * kMiB, 'b'), start);
    pool.give(filled(5 * kMiB, 'c'), start);
    pool.give(filled(11 * kMiB, 'd'), start); // past the cap alone
    pool.give(filled(kMiB / 2, 'e'), start);  // left to the allocator
    EXPECT_LE(pool.keptBytes(), 10 * kMiB);
    EXPECT_GE(pool.keptBytes(), 9 * kMiB); // the 5 and the 4 MiB ones

    // Handed out empty, and only where its room is not far past the need.
    EXPECT_LT(pool.take(100 * 1024).capacity(), kMiB);
    auto taken = pool.take(4 * kMiB);
    EXPECT_GE(taken.capacity(), 4 * kMiB);
    EXPECT_LT(taken.capacity(), 5 * kMiB);
    EXPECT_TRUE(taken.empty());
    pool.give(std::move(taken), start);

    EXPECT_TRUE(pool.dropIdle(start + BufferPool::kQuiet / 2));
    EXPECT_GE(pool.keptBytes(), 9 * kMiB);
    EXPECT_FALSE(pool.dropIdle(start + BufferPool::kQuiet));
    EXPECT_EQ(pool.keptBytes(), 0u);
    EXPECT_LT(pool.take(4 * kMiB).capacity(), kMiB);
}
