#pragma once

#include <string>
#include <string_view>

namespace korvel {

// What the in-app page does with an address by its scheme: web schemes
// stay in the page; schemes that reach local or network files, or that are
// the page's own content, go nowhere; any other scheme belongs to another
// application, which a click opens and a script must ask for.
class HandOffRule {
  public:
    enum class Kind { Web, Never, Application };

    // `scheme` as written in the address (the web schemes' case matters,
    // the others' does not). `fileScheme` says whether the desktop's file
    // system layer reads that scheme (its list varies with what is
    // installed); the fixed list below holds either way.
    static Kind classify(std::string_view scheme, bool fileScheme = false);
    // The schemes of the shell's own kind of hand-off (calling, writing a
    // mail), which a click on a link to them may open without a question;
    // every other application is asked for, clicked or not, since a click
    // anywhere on a page is easy to come by.
    static bool opensOnClick(std::string_view scheme);

    // The question before a script's address leaves, naming the application
    // that would open it when the system knows one.
    static std::string question(std::string_view application);

    static constexpr std::string_view kQuestion = "要用其他应用打开吗？";
    // An application's name in the question is cut to this many characters.
    static constexpr size_t kNameCharacters = 40;
    static constexpr std::string_view kOpen = "打开";
    static constexpr std::string_view kCancel = "取消";
    // The address shown in the question is cut to this many characters.
    static constexpr size_t kShownCharacters = 200;
};

} // namespace korvel
