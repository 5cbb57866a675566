/*
 * Checks the zoom steps and the security verdict as plain functions, with no web view made. The
 * tables pair an input with its expected result, and EXPECT lets the remaining rows run after a
 * mismatch. Zoom levels per site are state, kept in an instance or in the one the process shares,
 * so the order of calls matters in that test.
 */
#include "webpage/PageSecurity.h"
#include "webpage/ZoomSteps.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

TEST(ZoomSteps, StepsAsBrowsersHaveThem) {
    // A level between two steps moves to its neighbour, 1.15 to 1.2 or 1.1. One a hair off a step
    // counts as that step, so 1.1001 goes down to 1.0 and not to 1.1. Levels out of range come
    // back to the nearest end: 0.1 gives 0.3 both ways.
    const struct {
        double from;
        double larger;
        double smaller;
    } cases[] = {
        {1.0, 1.1, 0.9},  {0.3, 0.5, 0.3}, {3.0, 3.0, 2.4}, {1.33, 1.5, 1.2},   {0.67, 0.8, 0.5},
        {1.15, 1.2, 1.1}, {0.1, 0.3, 0.3}, {5.0, 3.0, 3.0}, {1.1001, 1.2, 1.0}, {0.8999, 1.0, 0.8},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(ZoomSteps::larger(c.from), c.larger) << c.from;
        EXPECT_DOUBLE_EQ(ZoomSteps::smaller(c.from), c.smaller) << c.from;
    }
    // From the smallest step to the largest and back, every step once.
    double level = ZoomSteps::kLevels.front();
    for (size_t i = 1; i < ZoomSteps::kLevels.size(); ++i)
        EXPECT_DOUBLE_EQ(level = ZoomSteps::larger(level), ZoomSteps::kLevels[i]);
    // Starts at the last step but one, since `level` already stands on the last. Testing before
    // the decrement keeps the unsigned index from wrapping below zero.
    for (size_t i = ZoomSteps::kLevels.size() - 1; i-- > 0;)
        EXPECT_DOUBLE_EQ(level = ZoomSteps::smaller(level), ZoomSteps::kLevels[i]);
}

TEST(ZoomSteps, PercentAndSite) {
    EXPECT_EQ(ZoomSteps::percent(1.0), "100%");
    EXPECT_EQ(ZoomSteps::percent(0.67), "67%");
    EXPECT_EQ(ZoomSteps::percent(1.33), "133%");
    EXPECT_EQ(ZoomSteps::percent(0.3), "30%");
    const std::pair<const char*, const char*> sites[] = {
        {"https://JW.Example.edu.cn:8443/a?b#c", "jw.example.edu.cn"},
        {"http://127.0.0.1:8080/", "127.0.0.1"},
        {"about:blank", ""},
        {"", ""},
        {"not a uri", ""},
    };
    for (const auto& [uri, site] : sites)
        EXPECT_EQ(ZoomSteps::site(uri), site) << uri;
}

TEST(ZoomSteps, KeepsEachSitesLevel) {
    ZoomSteps steps;
    EXPECT_DOUBLE_EQ(steps.levelFor("a.example"), 1.0);
    steps.remember("a.example", 1.5);
    steps.remember("b.example", 0.8);
    steps.remember("", 2.0); // nowhere to keep it
    EXPECT_DOUBLE_EQ(steps.levelFor("a.example"), 1.5);
    EXPECT_DOUBLE_EQ(steps.levelFor("b.example"), 0.8);
    EXPECT_DOUBLE_EQ(steps.levelFor(""), 1.0);
    steps.remember("a.example", 1.0);
    EXPECT_DOUBLE_EQ(steps.levelFor("a.example"), 1.0);
    // Every page of the run sees the level another page kept.
    ZoomSteps::shared().remember("shared.example", 1.7);
    EXPECT_DOUBLE_EQ(ZoomSteps::shared().levelFor("shared.example"), 1.7);
    // The shared instance outlives this test, so the level goes back to the default.
    ZoomSteps::shared().remember("shared.example", ZoomSteps::kDefault);
}

TEST(PageSecurity, ACertificateThatFailedNeverLooksSecure) {
    using L = PageSecurity::Level;
    // The flags are positional. An https address is Secure with true, false, false, false;
    // clearing the first or setting the second or third makes it Broken, setting the fourth
    // Insecure. The third breaks http as well.
    const struct {
        PageSecurity::Facts facts;
        L level;
    } cases[] = {
        {{"https://a.example/", true, false, false, false}, L::Secure},
        {{"HTTPS://a.example/", true, false, false, false}, L::Secure},
        {{"https://a.example/", true, true, false, false}, L::Broken},
        {{"https://a.example/", false, false, false, false}, L::Broken},
        {{"https://a.example/", true, false, true, false}, L::Broken},
        {{"https://a.example/", true, false, false, true}, L::Insecure},
        {{"http://a.example/", false, false, false, false}, L::Insecure},
        {{"http://a.example/", false, false, true, false}, L::Broken},
        {{"about:blank", false, false, false, false}, L::None},
        {{"", false, false, false, false}, L::None},
        {{"httpsx://a.example/", true, false, false, false}, L::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageSecurity::judge(c.facts), c.level) << c.facts.uri;
    EXPECT_STREQ(PageSecurity::icon(L::Secure), "channel-secure-symbolic");
    EXPECT_STREQ(PageSecurity::icon(L::Broken), "channel-insecure-symbolic");
    EXPECT_STREQ(PageSecurity::label(L::Secure), "安全连接");
    EXPECT_STREQ(PageSecurity::label(L::Insecure), "连接不安全");
    EXPECT_STREQ(PageSecurity::label(L::None), "");
}

} // namespace
