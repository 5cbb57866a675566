#pragma once

#include <string_view>
#include <vector>

namespace korvel {

// Every key of the in-app page: the page's shortcut controllers are made
// from this table and the shortcuts window lists it, so neither can lose
// a key the other has.
class PageKeys {
  public:
    struct Row {
        std::string_view action; // one of the page's actions, "page.…"
        std::string_view title;  // as the shortcuts window says it
        // The keys the shortcuts window shows, in GTK's syntax, and further
        // ones for the same action it leaves out (the keypad's, a second
        // hand's).
        std::vector<std::string_view> shown;
        std::vector<std::string_view> more;
        // Taken ahead of the page, as browsers take these keys before their
        // pages do; or only when the page leaves the key alone (Escape is
        // the page's first: its menus, dialogs, full-screen video).
        bool afterPage = false;
    };

    // In the shortcuts window's order.
    static const std::vector<Row>& rows();
    // The shortcuts window's heading for them.
    static constexpr std::string_view kGroupTitle = "应用内页面";
};

} // namespace korvel
