#include "app/NavigationRule.h"
#include "app/PageLocator.h"
#include "platform/BuildSettings.h"
#include "platform/GObjectPtr.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

using namespace korvel;

TEST(NavigationRule, KeepsOnlyThePageDirectoryBlankAndDataInTheView) {
    const NavigationRule rule("/usr/share/korvel/web/");
    const struct {
        const char* uri;
        bool stays;
    } cases[] = {
        {"", true},
        {"file:///usr/share/korvel/web/index.html", true},
        {"file:///usr/share/korvel/web/index.html?x=1#route", true},
        {"file:///usr/share/korvel/web/sub/page.html", true},
        {"file:///usr/share/korvel/web", true},
        {"file://localhost/usr/share/korvel/web/a.html", true},
        {"file:///usr/share/korvel/web/%E4%B8%AD.html", true},
        {"about:blank", true},
        {"data:text/html,<p>x", true},
        // The rest of the file system is not the page's.
        {"file:///etc/", false},
        {"file:///etc/passwd", false},
        {"file:///usr/share/korvel/web/../secret.txt", false},
        {"file:///usr/share/korvel/web/%2e%2e/secret.txt", false},
        {"file:///usr/share/korvel/webby/index.html", false},
        {"file:///usr/share/korvel/", false},
        {"file://otherhost/usr/share/korvel/web/index.html", false},
        {"file:///usr/share/korvel/web/%00.html", false},
        {"http://example.com/", false},
        {"https://example.com/", false},
        {"mailto:a@b.c", false},
        {"alipays://platformapi/startapp", false},
        {"FILE:///usr/share/korvel/web/index.html", false},
        {"About:blank", false},
        {"javascript:alert(1)", false},
        {"blob:file:///x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rule.staysInView(c.uri), c.stays) << c.uri;
    // Without a page directory no file URL stays.
    EXPECT_FALSE(NavigationRule().staysInView("file:///usr/share/korvel/web/index.html"));
    EXPECT_TRUE(NavigationRule().staysInView("about:blank"));
}

class PageLocatorTest : public ::testing::Test {
  protected:
    void SetUp() override { root_ = takeString(g_dir_make_tmp("korvel-page-XXXXXX", nullptr)); }
    void TearDown() override {
        // Only this test's own temporary tree.
        std::error_code error;
        std::filesystem::remove_all(root_, error);
        EXPECT_FALSE(error) << error.message();
    }
    std::string dir(const std::string& rel) {
        auto path = root_ + "/" + rel;
        g_mkdir_with_parents(path.c_str(), 0700);
        return path;
    }
    void page(const std::string& rel) { std::ofstream(dir(rel) + "/index.html") << "<p>x"; }
    std::string root_;
};

TEST_F(PageLocatorTest, TriesTheWebDirectoryThenTheBundle) {
    page("bundle/web");
    dir("empty");
    auto both = PageLocator::candidates(dir("empty"), root_ + "/bundle");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(PageLocator::find(both), root_ + "/bundle/web");

    page("own");
    EXPECT_EQ(PageLocator::find(PageLocator::candidates(root_ + "/own", root_ + "/bundle")),
              root_ + "/own");
    EXPECT_EQ(PageLocator::find(PageLocator::candidates("", root_ + "/bundle")),
              root_ + "/bundle/web");
    EXPECT_FALSE(PageLocator::find(PageLocator::candidates(root_ + "/empty", root_ + "/nothing")));
    // A directory named index.html is not a page.
    dir("odd/index.html");
    EXPECT_FALSE(PageLocator::find({root_ + "/odd"}));
}

TEST_F(PageLocatorTest, TakesTheBundleInstalledBesideTheProgram) {
    const std::string program = root_ + "/usr/bin/korvel";
    const auto beside = takeString(g_canonicalize_filename(
        std::string(settings::kBundleFromProgramDir).c_str(), (root_ + "/usr/bin").c_str()));
    ASSERT_EQ(beside.rfind(root_ + "/", 0), 0u) << beside;

    // Without one there, the configured places.
    EXPECT_NE(PageLocator::bundleDir("", program).rfind(root_, 0), 0u);
    g_mkdir_with_parents(beside.c_str(), 0700);
    EXPECT_EQ(PageLocator::bundleDir("", program), beside);
    // --bundle still wins; with no program path, the configured places.
    EXPECT_EQ(PageLocator::bundleDir(root_ + "/own", program), root_ + "/own");
    EXPECT_NE(PageLocator::bundleDir("", "").rfind(root_, 0), 0u);
}
