#include "platform/Trace.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

// Collects the lines while alive; the trace is off again afterwards.
class Collected {
  public:
    Collected() {
        Trace::setSink([this](const std::string& line) { lines.push_back(line); });
        Trace::enable(true);
    }
    ~Collected() {
        Trace::enable(false);
        Trace::setSink(nullptr);
    }
    std::vector<std::string> lines;
};

} // namespace

TEST(Trace, ACommandShowsItsNameAndOnlyTheSizesOfWhatThePagePassed) {
    const auto text = Trace::commandText("saveCred", true, {"alice", "hunter2-secret"}, "", 153);
    EXPECT_EQ(text, "call saveCred args=[5,14] answer=0B ok 153us");
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(Trace::commandText("loadCred", true, {}, R"({"u":"a","p":"pw"})", 7),
              "call loadCred args=[] answer=18B ok 7us");
    EXPECT_EQ(Trace::commandText("saveCred", true, {"a", "b"}, "fail: 存不进钥匙串（-25291）", 9),
              "call saveCred args=[1,1] answer=36B fail 9us");
}

TEST(Trace, AnUnknownNameIsPageTextAndShowsAsItsLength) {
    const auto text = Trace::commandText("token=abc", false, {"x"}, "", 1);
    EXPECT_EQ(text, "call ?(9B) args=[1] answer=0B ok 1us");
}

TEST(Trace, ARequestShowsItsPathWithoutQueryOrBody) {
    EXPECT_EQ(Trace::requestText(3, "POST", "/login?pw=secret#frag", 120, 40),
              "request #3 POST /login query=15B body=120B headers=40B");
    EXPECT_EQ(Trace::requestText(4, "GET", "/a b\nc", 0, 0),
              "request #4 GET /a_b_c body=0B headers=0B");
    // A user part and path parameters are never shown.
    const auto absolute =
        Trace::requestText(6, "GET", "https://alice:s3cret@a.example/x;jsessionid=T0KEN", 0, 0);
    EXPECT_EQ(absolute.find("s3cret"), std::string::npos) << absolute;
    EXPECT_EQ(absolute.find("T0KEN"), std::string::npos) << absolute;
    EXPECT_NE(absolute.find("https://a.example/x"), std::string::npos) << absolute;
    const auto longPath = Trace::requestText(5, "GET", "/" + std::string(500, 'x'), 0, 0);
    EXPECT_LT(longPath.size(), Trace::kMaxPath + 80);
}

TEST(Trace, AResultShowsStatusAndSizes) {
    EXPECT_EQ(Trace::resultText(3, 200, "secret body", 60, 4500),
              "result #3 status=200 ok body=11B answer=60B 4500us");
    EXPECT_EQ(Trace::resultText(4, 0, "fail: 请求超时", 50, 9),
              "result #4 status=0 fail body=18B answer=50B 9us");
}

TEST(Trace, AHandOffShowsSchemeAndHostOnly) {
    EXPECT_EQ(Trace::handOffText("openUrl", "https://example.org/p?token=abc"),
              "hand-off openUrl https://example.org length=31B");
    EXPECT_EQ(Trace::handOffText("navigation", "mailto:a@b.c"),
              "hand-off navigation mailto: length=12B");
    EXPECT_EQ(Trace::handOffText("navigation", "not an address"),
              "hand-off navigation (not an address) length=14B");
}

TEST(Trace, LinesCarryTheMonotonicTimeInSeconds) {
    EXPECT_EQ(Trace::line(12'000'345, "x"), "korvel-trace 12.000345 x");
}

TEST(Trace, NothingIsWrittenWhileOff) {
    std::vector<std::string> lines;
    Trace::setSink([&](const std::string& line) { lines.push_back(line); });
    Trace::command("dark", true, {}, "0", Trace::now());
    Trace::handOff("openUrl", "https://example.org");
    Trace::setSink(nullptr);
    EXPECT_TRUE(lines.empty());
}

TEST(Trace, EachEventIsOneLineWhileOn) {
    Collected collected;
    const auto started = Trace::now();
    Trace::command("dark", true, {}, "0", started);
    Trace::request(1, "GET", "/x", 0, 2);
    Trace::result(1, 200, "{}", 30, started);
    Trace::handOff("openUrl", "https://example.org");
    ASSERT_EQ(collected.lines.size(), 4u);
    for (const auto& line : collected.lines) {
        EXPECT_TRUE(line.starts_with("korvel-trace ")) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    EXPECT_NE(collected.lines[0].find(" call dark args=[] answer=1B ok "), std::string::npos);
}
