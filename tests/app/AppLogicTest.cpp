/*
 * Checks the parts of the app that decide things without a window: which addresses stay in the web
 * view, where the page and its bundle are looked for, how the settings schema is opened, and which
 * shortcuts are listed. The page tests build small directory trees under a temporary root that is
 * made before each test and removed after it. The settings test reads through a memory backend, so
 * it sees the schema's defaults.
 */
#include "app/AppSettings.h"
#include "app/NavigationRule.h"
#include "app/PageLocator.h"
#include "app/ShortcutList.h"
#include "platform/BuildSettings.h"
#include "platform/GObjectPtr.h"

// The memory backend keeps these tests off the user's settings.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

using namespace korvel;

// Each row pairs an address with whether it stays. The path counts after decoding, so
// web/%2e%2e/secret.txt leaves the directory just as web/../secret.txt does. webby begins with the
// same letters as web but is a sibling, so a bare prefix comparison would fail here. Schemes match
// in lower case only.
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
    // Blank pages do not depend on a page directory being set.
    EXPECT_TRUE(NavigationRule().staysInView("about:blank"));
}

class PageLocatorTest : public ::testing::Test {
  protected:
    // The six X's are replaced with a unique suffix, so tests running side by side do not share a
    // tree.
    void SetUp() override { root_ = takeString(g_dir_make_tmp("korvel-page-XXXXXX", nullptr)); }
    void TearDown() override {
        // Only this test's own temporary tree.
        std::error_code error;
        // The overload with an error code does not throw, so a failed removal shows up as a failed
        // expectation.
        std::filesystem::remove_all(root_, error);
        EXPECT_FALSE(error) << error.message();
    }
    // Makes the directory with its missing parents and gives back its full path. One that exists
    // already is no error, so a test may name the same directory twice.
    std::string dir(const std::string& rel) {
        auto path = root_ + "/" + rel;
        g_mkdir_with_parents(path.c_str(), 0700);
        return path;
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // lookup sees it.
    void page(const std::string& rel) { std::ofstream(dir(rel) + "/index.html") << "<p>x"; }
    std::string root_;
};

TEST_F(PageLocatorTest, TriesTheWebDirectoryThenTheBundle) {
    page("bundle/web");
    dir("empty");
    // The first candidate exists but holds no index.html, so the search has to go on to the
    // second, the bundle's web directory.
    auto both = PageLocator::candidates(dir("empty"), root_ + "/bundle");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(PageLocator::find(both), root_ + "/bundle/web");

    // Now both candidates hold a page, and the earlier one wins.
    page("own");
    EXPECT_EQ(PageLocator::find(PageLocator::candidates(root_ + "/own", root_ + "/bundle")),
              root_ + "/own");
    // With no web directory given, the bundle's page is still found.
    EXPECT_EQ(PageLocator::find(PageLocator::candidates("", root_ + "/bundle")),
              root_ + "/bundle/web");
    EXPECT_FALSE(PageLocator::find(PageLocator::candidates(root_ + "/empty", root_ + "/nothing")));
    // A directory named index.html is not a page.
    dir("odd/index.html");
    EXPECT_FALSE(PageLocator::find({root_ + "/odd"}));
}

TEST_F(PageLocatorTest, TakesTheBundleInstalledBesideTheProgram) {
    const std::string program = root_ + "/usr/bin/korvel";
    // The relative path is resolved against the program's directory by text alone, so this works
    // before either directory exists.
    const auto beside = takeString(g_canonicalize_filename(
        std::string(settings::kBundleFromProgramDir).c_str(), (root_ + "/usr/bin").c_str()));
    // rfind with position 0 tests for a prefix. The assertion stops the test here if the path
    // leaves the temporary tree, since the directory is created at that path below.
    ASSERT_EQ(beside.rfind(root_ + "/", 0), 0u) << beside;

    // Without one there, the configured places.
    EXPECT_NE(PageLocator::bundleDir("", program).rfind(root_, 0), 0u);
    // An empty directory is enough to change the answer: the same call as above now gives the
    // bundle beside the program.
    g_mkdir_with_parents(beside.c_str(), 0700);
    EXPECT_EQ(PageLocator::bundleDir("", program), beside);
    // --bundle still wins; with no program path, the configured places.
    EXPECT_EQ(PageLocator::bundleDir(root_ + "/own", program), root_ + "/own");
    // An empty program path gives nothing to look beside, although the directory now exists.
    EXPECT_NE(PageLocator::bundleDir("", "").rfind(root_, 0), 0u);
}

TEST(AppSettings, FindsTheBuildTreesSchemaAndGivesNoneWithoutIt) {
    const std::vector<std::string> keys = {"window-width", "window-height", "window-maximized"};
    auto backend = GObjectPtr<GSettingsBackend>::adopt(g_memory_settings_backend_new());
    // Installed or not, a run from the build tree finds the schema.
    const std::vector<std::string> buildTree = {AppSettings::fallbackDirs().back()};
    auto settings = AppSettings::open(keys, AppSettings::kSchemaId, buildTree, backend.get());
    ASSERT_TRUE(settings);
    // Nothing was written to the new memory backend, so these values are the schema's own
    // defaults.
    EXPECT_EQ(g_settings_get_int(settings.get(), "window-width"), 390);
    EXPECT_EQ(g_settings_get_int(settings.get(), "window-height"), 844);
    EXPECT_FALSE(g_settings_get_boolean(settings.get(), "window-maximized"));

    // Neither a schema found nowhere nor one without a key asked for (an
    // older copy) is used: reading a key it lacks would abort the run.
    EXPECT_FALSE(AppSettings::open(keys, "com.tessaly.korvel.nothing", buildTree, backend.get()));
    // window-width is in the schema and window-depth is not; one missing key is enough to refuse
    // the whole schema.
    EXPECT_FALSE(AppSettings::open({"window-width", "window-depth"}, AppSettings::kSchemaId,
                                   buildTree, backend.get()));
    // A search directory that does not exist gives no settings rather than an error.
    EXPECT_FALSE(AppSettings::open(keys, "com.tessaly.korvel.nothing", {"/nonexistent/schemas"},
                                   backend.get()));
}

TEST(ShortcutList, ListsTheInspectorsKeysOnlyWhenTheyWork) {
    // Flattens the groups into one list of accelerator texts, so the checks below do not depend on
    // how the keys are grouped.
    const auto accelerators = [](bool inspect) {
        std::vector<std::string> out;
        for (const auto& group : ShortcutList::groups(inspect))
            for (const auto& key : group.keys)
                out.push_back(key.accelerator);
        return out;
    };
    const auto plain = accelerators(false);
    const auto inspecting = accelerators(true);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "F12 <Control><Shift>i"), 0);
    EXPECT_EQ(std::count(inspecting.begin(), inspecting.end(), "F12 <Control><Shift>i"), 1);
    EXPECT_EQ(inspecting.size(), plain.size() + 1);
    for (const char* key : {"<Control>q", "F1 <Control>question", "F11", "<Control>w", "Escape"})
        EXPECT_EQ(std::count(plain.begin(), plain.end(), key), 1) << key;

    // GTK's accelerator syntax is markup in the UI definition.
    const auto xml = ShortcutList::builderXml(false);
    // The escaped form must be present and the raw form absent; either check alone would miss a
    // text that holds both.
    EXPECT_NE(xml.find("&lt;Control&gt;q"), std::string::npos);
    EXPECT_EQ(xml.find("<Control>"), std::string::npos);
}
