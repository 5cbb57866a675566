/*
 * Keeps a process-wide list of weak pointers to the web views under test. GLib sets an entry to
 * null as its view goes, so the destructor waits for nulls and reports the entries that are left.
 */
#include "ViewRelease.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace korvel::test {
namespace {

struct Watch {
    gpointer view;
    std::string what;
};

// A list: each weak pointer points into its element, which must not move.
std::list<Watch>& watches() {
    static std::list<Watch> list;
    return list;
}

// Only entries still set are unregistered: GLib holds the address of their field and would later
// write null into a freed list element.
void forgetAll() {
    for (auto& watch : watches())
        if (watch.view)
            g_object_remove_weak_pointer(G_OBJECT(watch.view), &watch.view);
    watches().clear();
}

} // namespace

void watchView(WebKitWebView* view, const char* what) {
    if (!view)
        return;
    auto& watch = watches().emplace_back(Watch{view, what});
    g_object_add_weak_pointer(G_OBJECT(view), &watch.view);
}

ViewsReleased::ViewsReleased() {
    forgetAll();
}

ViewsReleased::~ViewsReleased() {
    const auto allGone = [] {
        for (const auto& watch : watches())
            if (watch.view)
                return false;
        return true;
    };
    runUntil(allGone, std::chrono::seconds(5));
    for (const auto& watch : watches())
        EXPECT_EQ(watch.view, nullptr) << watch.what << ": its web view outlived the test";
    forgetAll();
}

} // namespace korvel::test
