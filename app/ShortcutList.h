#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Every key the shell answers, as the shortcuts window lists them, and that
// window's UI definition. The window's own keys are bound from the table
// here (ShellKeys), the in-app page's from webpage/PageKeys, so what the
// user is told is what the shell answers.
class ShortcutList {
  public:
    // A key of the window's: its action and its accelerators.
    struct WindowKey {
        std::string_view action;
        std::vector<const char*> accelerators; // GTK's syntax
        std::string_view title;
    };
    static const std::vector<WindowKey>& windowKeys();

    struct Key {
        std::string accelerator; // GTK's syntax; alternatives separated by a space
        std::string title;
    };
    struct Group {
        std::string title;
        std::vector<Key> keys;
    };

    // The inspector's keys work only in a run with the inspector.
    static std::vector<Group> groups(bool inspect);

    // A GtkShortcutsWindow with the id "shortcuts".
    static std::string builderXml(bool inspect);
};

} // namespace korvel
