/*
 * Pins down the decisions behind a web page without making a web view: which addresses are shown
 * or opened, what follows a failed load, when the start fragment is set again, what goes to other
 * applications and when dialogs are held back. Rules without state are checked by tables of inputs
 * and expected results. HashRestore and DialogRun remember earlier calls, so the order of calls in
 * their tests matters; DialogRun takes its time as a number, so nothing has to wait.
 */
#include "webpage/DialogRun.h"
#include "webpage/DownloadFailure.h"
#include "webpage/HandOffRule.h"
#include "webpage/HashRestore.h"
#include "webpage/LoadFailure.h"
#include "webpage/PageAddress.h"
#include "webpage/PageKeys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace korvel;

namespace {

TEST(PageAddress, ShortensAddressesForTheBar) {
    const std::string hundred(100, 'a');
    const struct {
        std::optional<std::string> in;
        std::string out;
    } cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {" \t\n\u3000", ""},
        {"https://www.example.edu.cn/jw/list/?page=2#/grades", "example.edu.cn/jw/list"},
        {"http://example.edu.cn/", "example.edu.cn"},
        {"HTTPS://EXAMPLE.EDU.CN/", "HTTPS://EXAMPLE.EDU.CN"},
        {"https://example.edu.cn/%E6%88%90", "example.edu.cn/成"},
        {hundred, std::string(64, 'a') + "…"},
        // Exactly 64 stays whole; blanks around go first.
        {"  " + std::string(64, 'b') + "\n", std::string(64, 'b')},
        // Broken escapes stay as written; "www." goes once; every trailing "/" goes.
        {"https://www.www.example.org/%E6%zz//", "www.example.org/%E6%zz"},
        {"http://example.org/a?b#c?d", "example.org/a"},
        {"https://example.org/a#b?c", "example.org/a"},
        // Characters, not bytes or code points, are counted.
        {std::string(63, 'x') + "成e\u0301z", std::string(63, 'x') + "成…"},
        {std::string(63, 'x') + "e\u0301", std::string(63, 'x') + "e\u0301"},
        {std::string(63, 'x') + "\U0001F1E8\U0001F1F3",
         std::string(63, 'x') + "\U0001F1E8\U0001F1F3"},
        // A NUL is a character like the others, and what follows it counts.
        {std::string("https://a.example/x\0", 20) + std::string(70, 'y') + "成",
         std::string("a.example/x\0", 12) + std::string(52, 'y') + "…"},
    };
    for (const auto& c : cases) {
        // Builds an optional view over the row's own string, which outlives the call. An absent
        // address stays absent here instead of turning into an empty one.
        const auto arg = c.in ? std::optional<std::string_view>(*c.in) : std::nullopt;
        EXPECT_EQ(PageAddress::shortUrl(arg), c.out) << c.in.value_or("(absent)");
    }
}

TEST(PageAddress, OpensOnlyHttpAndHttpsAddresses) {
    // An accepted address comes back trimmed but otherwise as given, and the scheme must be in
    // lower case. The last row needs its explicit length: 18 characters of address and the NUL
    // make 19, while a plain literal would end before the NUL and equal a valid address.
    const struct {
        std::string_view in;
        std::optional<std::string> out;
    } cases[] = {
        {"https://a.example/x#y", "https://a.example/x#y"},
        {"  \n http://a.example/ \r\n", "http://a.example/"},
        {"\v https://a.example/\v\t", "https://a.example/"}, // U+000B is a blank too
        {"HTTP://a.example/", std::nullopt},
        {"Https://a.example/", std::nullopt},
        {"ftp://a.example/", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"a.example", std::nullopt},
        {"", std::nullopt},
        {"https://a.example/%zz", std::nullopt}, // does not parse
        {"http://[::1/", std::nullopt},
        {std::string_view("https://a.example/\0x", 19), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageAddress::check(c.in), c.out) << c.in;
}

TEST(PageAddress, TitlesAndFragments) {
    EXPECT_EQ(PageAddress::title("成绩", "https://a.example/"), "成绩");
    // Only an empty title falls back to the host; blanks count as a title. The host keeps its case
    // and loses its port, and an address without a host gives a fixed word.
    EXPECT_EQ(PageAddress::title("  ", "https://a.example/"), "  ");
    EXPECT_EQ(PageAddress::title("", "https://A.example:8443/x"), "A.example");
    EXPECT_EQ(PageAddress::title("", "http:///x"), "网页");
    // A page's title is bounded before a label sees it.
    const std::string huge(10 * 1024 * 1024, 'T');
    EXPECT_EQ(PageAddress::title(huge, "https://a.example/"),
              std::string(PageAddress::kMaxTitleCharacters, 'T') + "…");
    // A line break ends the title early, with the same ellipsis as one that is too long.
    EXPECT_EQ(PageAddress::title("一\n二", "https://a.example/"), "一…");
    EXPECT_EQ(PageAddress::fragment("https://a.example/p#/route?x=1"), "/route?x=1");
    // The fragment is returned without its "#" and with its escapes undecoded. An empty fragment
    // and a missing one both give an empty string.
    EXPECT_EQ(PageAddress::fragment("https://a.example/p#%E6%88%90"), "%E6%88%90");
    EXPECT_EQ(PageAddress::fragment("https://a.example/p#"), "");
    EXPECT_EQ(PageAddress::fragment("https://a.example/p"), "");
}

TEST(LoadFailure, RetriesWhatMayPassTwiceThenExplains) {
    using A = LoadFailure::Action;
    using D = LoadFailure::Decision;
    // `retries` is the number already made. A passing network error gives Retry with 1500 after
    // none and with 4000 after one, then Final after two. A cancelled load is ignored at either
    // count tried here, and being off line, a bad certificate or an unknown error is final at
    // once. A timeout ends with a text of its own.
    const struct {
        UrlError::Code code;
        int retries;
        D expected;
    } cases[] = {
        {UrlError::Cancelled, 0, {A::Ignore, 0, {}}},
        {UrlError::Cancelled, 2, {A::Ignore, 0, {}}},
        {UrlError::ConnectionLost, 0, {A::Retry, 1500, {}}},
        {UrlError::CannotConnect, 1, {A::Retry, 4000, {}}},
        {UrlError::TimedOut, 0, {A::Retry, 1500, {}}},
        {UrlError::HostNotFound, 1, {A::Retry, 4000, {}}},
        {UrlError::ConnectionLost, 2, {A::Final, 0, "可能是网络不太稳定。"}},
        {UrlError::CannotConnect, 2, {A::Final, 0, "可能是网络不太稳定。"}},
        {UrlError::HostNotFound, 2, {A::Final, 0, "可能是网络不太稳定。"}},
        {UrlError::TimedOut, 2, {A::Final, 0, "等太久没有回应，可能是网络不太稳定。"}},
        {UrlError::NotConnected, 0, {A::Final, 0, "电脑现在没有网络，连上网再试。"}},
        {UrlError::CertificateUntrusted,
         0,
         {A::Final, 0, "这个网站的安全证书有问题，先别在这里输入账号密码。"}},
        {UrlError::TlsFailed,
         0,
         {A::Final, 0, "这个网站的安全证书有问题，先别在这里输入账号密码。"}},
        {UrlError::Other, 0, {A::Final, 0, "可能是网络不太稳定。"}},
    };
    for (const auto& c : cases) {
        const auto got = LoadFailure::decide(c.code, c.retries);
        EXPECT_EQ(got, c.expected) << c.code << " after " << c.retries << ": " << got.message;
    }
}

TEST(LoadFailure, ReloadsOnLineOnlyWhatTheNetworkCanCure) {
    // Retrying now and reloading later are separate questions: NotConnected is final at once in
    // the table above, yet it reloads once the network is back. Other is final at once too, but
    // does not reload.
    const std::pair<UrlError::Code, bool> cases[] = {
        {UrlError::NotConnected, true},
        {UrlError::TimedOut, true},
        {UrlError::HostNotFound, true},
        {UrlError::CannotConnect, true},
        {UrlError::ConnectionLost, true},
        {UrlError::Cancelled, false},
        {UrlError::CertificateUntrusted, false},
        {UrlError::TlsFailed, false},
        {UrlError::Other, false},
    };
    for (const auto& [code, reloads] : cases)
        EXPECT_EQ(LoadFailure::reloadsWhenOnline(code), reloads) << code;
}

TEST(LoadFailure, TellsARefusedLoadAndWhichAddressToName) {
    const std::string_view start = "https://start.example/";
    // A load counts as refused when the first address is about:blank and the second is something
    // else; with no first address it does not.
    EXPECT_TRUE(LoadFailure::refused("about:blank", "http://127.0.0.1:6000/"));
    EXPECT_FALSE(LoadFailure::refused("about:blank", "about:blank"));
    EXPECT_FALSE(LoadFailure::refused("http://127.0.0.1:6000/", "http://127.0.0.1:6000/"));
    EXPECT_FALSE(LoadFailure::refused(std::nullopt, "http://127.0.0.1:6000/"));

    EXPECT_EQ(LoadFailure::panelAddress("https://a.example/x", start), "https://a.example/x");
    EXPECT_EQ(LoadFailure::panelAddress("http://a.example/", start), "http://a.example/");
    // Whatever does not begin with lower-case http or https gives way to the start address, an
    // upper-case HTTPS included.
    for (const char* failed : {"about:blank", "", "ftp://a.example/", "HTTPS://a.example/"})
        EXPECT_EQ(LoadFailure::panelAddress(failed, start), start) << failed;

    // The choice falls through in order: the shown address if the load did not fail and it is a
    // web address, then the requested one, then the start address. In the last row the load failed
    // and about:blank was requested, so only the start address is left.
    const struct {
        std::optional<std::string_view> shown;
        bool failed;
        std::string_view requested;
        std::string_view expected;
    } cases[] = {
        {"https://b.example/", false, "https://b.example/", "https://b.example/"},
        {"https://b.example/", true, "https://c.example/", "https://c.example/"},
        {"about:blank", false, "https://c.example/", "https://c.example/"},
        {"", false, "https://c.example/", "https://c.example/"},
        {std::nullopt, false, "", start},
        {"about:blank", true, "about:blank", start},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadFailure::browserAddress(c.shown, c.failed, c.requested, start), c.expected)
            << c.shown.value_or("(none)") << " " << c.requested;
}

TEST(PageKeys, EachActionShowsAKeyAndNoKeyIsTakenTwice) {
    // Both sets span all rows, so insert() reports a key used by two actions as well as one listed
    // twice in the same row, be it among the shown keys or the further ones.
    std::set<std::string_view> actions, keys;
    for (const auto& row : PageKeys::rows()) {
        EXPECT_TRUE(row.action.starts_with("page.")) << row.action;
        EXPECT_TRUE(actions.insert(row.action).second) << row.action;
        EXPECT_FALSE(row.shown.empty()) << row.action;
        EXPECT_FALSE(row.title.empty()) << row.action;
        for (const auto* list : {&row.shown, &row.more})
            for (const auto key : *list)
                EXPECT_TRUE(keys.insert(key).second) << key;
    }
    // Escape alone waits for the page to leave it alone.
    for (const auto& row : PageKeys::rows())
        EXPECT_EQ(row.afterPage, row.action == "page.escape") << row.action;
}

TEST(HashRestore, ArmsOncePerLoadAndOnlyWithAFragment) {
    // With no fragment there is nothing to restore, so even the start address itself gets no
    // script.
    HashRestore none("https://a.example/app/", "");
    EXPECT_FALSE(none.arm());
    EXPECT_EQ(none.attempt("https://a.example/app/"), std::nullopt);

    HashRestore restore("https://a.example/app/", "/grades");
    EXPECT_TRUE(restore.arm());
    EXPECT_FALSE(restore.arm()); // later navigations of the same load
    // The finished load lets arm() succeed again; without it the next call would be false like the
    // one before.
    restore.onLoad();
    EXPECT_TRUE(restore.arm());
    EXPECT_EQ(HashRestore::kStepsMs, (std::array<unsigned, 3>{550, 1600, 3200}));
}

TEST(HashRestore, RestoresOnlyOnTheStartSiteAndPath) {
    const std::string script =
        R"(if (location.hash !== "#/grades") { location.hash = "#/grades"; })";
    // The host is compared without case. The path must be the start path or lie below it: "/app"
    // passes for "/app/", but "/ap" does not. The shiro-cas address is turned down although it
    // lies below. A page already at the wanted fragment needs no script.
    const struct {
        std::optional<std::string_view> current;
        bool runs;
    } cases[] = {
        {"https://a.example/app/", true},
        {"https://A.EXAMPLE/app/index.html", true},
        {"https://a.example/app", true},
        {"https://a.example/app/#/home", true},
        {"https://a.example/app/#", true},
        {"https://a.example/app/#/grades", false},
        {"https://b.example/app/", false},
        {"https://a.example/other/", false},
        {"https://a.example/ap", false},
        {"https://a.example/app/shiro-cas?ticket=1", false},
        {"about:blank", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Each row gets a fresh object because a script handed out uses up part of a budget of
        // four, and five rows here expect one.
        HashRestore restore("https://a.example/app/", "/grades");
        const auto got = restore.attempt(c.current);
        EXPECT_EQ(got.has_value(), c.runs) << (c.current ? *c.current : "(none)");
        if (got) {
            EXPECT_EQ(*got, script);
        }
    }
    // A start path of "/" limits nothing; the fragment is quoted as script text.
    HashRestore root("http://a.example/", "x\"</script>");
    // The quote in the fragment arrives escaped as \", so it cannot end the script's string early.
    EXPECT_EQ(root.attempt("http://a.example/anything"),
              R"(if (location.hash !== "#x\"</script>") { location.hash = "#x\"</script>"; })");
}

TEST(HashRestore, StandsDownAfterATouchAndSharesOneBudget) {
    HashRestore restore("https://a.example/app/", "/grades");
    const std::string_view away = "https://a.example/app/#/home";
    restore.onTouch();
    // A touch blocks attempts until the next load, and a blocked attempt is not counted.
    EXPECT_EQ(restore.attempt(away), std::nullopt);
    restore.onLoad(); // a new load forgets the press
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(restore.attempt(away)) << i;
    restore.onLoad(); // an automatic retry's load keeps the count
    EXPECT_TRUE(restore.attempt(away));
    EXPECT_EQ(restore.attempt(away), std::nullopt);
    // Three scripts before the second load and one after it make four. The attempt blocked by the
    // touch and the one past the budget add nothing.
    EXPECT_EQ(restore.tries(), 4);
    restore.reset(); // refresh or "再试一次"
    EXPECT_TRUE(restore.attempt(away));
}

} // namespace

TEST(HandOffRule, WebStaysFilesNeverLeaveTheRestIsAnApplications) {
    using Kind = HandOffRule::Kind;
    // The web schemes win over the flag, as https with true stays Web; for another name the flag
    // means Never, as x-vfs-only shows. Case matters differently by group: HTTP is not taken for
    // the web and goes to an application, while FILE is held back just like file.
    const struct {
        const char* scheme;
        bool fileScheme;
        Kind kind;
    } cases[] = {
        {"http", false, Kind::Web},
        {"https", false, Kind::Web},
        {"about", false, Kind::Web},
        {"https", true, Kind::Web},
        {"tel", false, Kind::Application},
        {"mailto", false, Kind::Application},
        {"alipays", false, Kind::Application},
        {"HTTP", false, Kind::Application},
        {"file", false, Kind::Never},
        {"FILE", false, Kind::Never},
        {"smb", false, Kind::Never},
        {"sftp", false, Kind::Never},
        {"data", false, Kind::Never},
        {"blob", false, Kind::Never},
        {"", false, Kind::Never},
        {"x-vfs-only", true, Kind::Never},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HandOffRule::classify(c.scheme, c.fileScheme), c.kind) << c.scheme;
}

TEST(HandOffRule, TheQuestionNamesTheApplicationWhenOneIsKnown) {
    const std::string longName(60, 'a');
    // A blank name counts as unknown and gets the general question. A line break cuts the name,
    // and so does a length over 40 characters: of the 60 a's, 40 stay before the ellipsis.
    const std::pair<std::string, std::string> cases[] = {
        {"", "要用其他应用打开吗？"},
        {" \n", "要用其他应用打开吗？"},
        {"电话", "要用“电话”打开吗？"},
        {"Calls\nand more", "要用“Calls…”打开吗？"},
        {longName, "要用“" + std::string(40, 'a') + "…”打开吗？"},
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ(HandOffRule::question(name), text) << name;
}

TEST(HandOffRule, OnlyCallsAndMailOpenOnAClick) {
    // Here case does not matter, but the whole name must match: telx and mail are both turned
    // down.
    for (const auto* scheme : {"tel", "mailto", "TEL", "MailTo"})
        EXPECT_TRUE(HandOffRule::opensOnClick(scheme)) << scheme;
    for (const auto* scheme : {"sms", "alipays", "evilapp", "http", "telx", "", "mail"})
        EXPECT_FALSE(HandOffRule::opensOnClick(scheme)) << scheme;
}

TEST(DialogRun, OffersToStopAfterTwoInARowAndStopsOnlyThatSite) {
    using Step = DialogRun::Step;
    const auto pause = DialogRun::kPauseMs;
    DialogRun run;
    // One now and then is always shown.
    EXPECT_EQ(run.next("a.example", 0), Step::Show);
    run.answered(100);
    // The gap runs from the answer, not from the dialog before. One millisecond over the pause
    // breaks the row, so the count starts again at one.
    EXPECT_EQ(run.next("a.example", 100 + pause + 1), Step::Show);
    run.answered(5000);
    EXPECT_EQ(run.next("a.example", 5000 + pause + 1), Step::Show);
    // In a row: the third waits behind the offer.
    run.answered(10000);
    // A gap of exactly the pause still belongs to the row. The dialog at 8001 was the first and
    // this is the second, so the next one meets the offer.
    EXPECT_EQ(run.next("a.example", 10000 + pause), Step::Show);
    run.answered(14000);
    EXPECT_EQ(run.next("a.example", 14010), Step::Offer);
    // Shown after all, the count starts again from it.
    run.allow();
    run.answered(14020);
    // allow() counted the held dialog as the first of a new row, so one more is shown before the
    // offer returns.
    EXPECT_EQ(run.next("a.example", 14030), Step::Show);
    run.answered(14040);
    EXPECT_EQ(run.next("a.example", 14050), Step::Offer);
    run.stop();
    EXPECT_EQ(run.next("a.example", 14060), Step::Refuse);
    // The long gap would reset a count, but a stopped site is refused before the time is looked
    // at.
    EXPECT_EQ(run.next("a.example", 99999), Step::Refuse);
    // Another site is heard, and counted afresh.
    EXPECT_EQ(run.next("b.example", 99999), Step::Show);
    run.answered(100000);
    EXPECT_EQ(run.next("b.example", 100001), Step::Show);
}

TEST(DownloadFailure, SaysWhyInChinese) {
    using K = DownloadFailure::Kind;
    // Network is tried both ways because its advice changes when the computer is off line; the
    // other kinds are tried on line only.
    const struct {
        K kind;
        bool online;
        std::string_view reason;
    } cases[] = {
        {K::Network, true, "网络中断了，可以再试一次。"},
        {K::Network, false, "电脑现在没有网络，连上网再试。"},
        {K::Destination, true, "所选的位置没法写入，换个位置再试。"},
        {K::Other, true, "网站没能给出这个文件。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadFailure::reason(c.kind, c.online), c.reason);
}
