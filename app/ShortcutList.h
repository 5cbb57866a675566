#pragma once

#include <string>
#include <vector>

namespace korvel {

// Every key the shell answers, as the shortcuts window lists them, and that
// window's UI definition. The list is kept here, apart from the places that
// bind the keys, so that one file shows everything a user is told.
class ShortcutList {
  public:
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
