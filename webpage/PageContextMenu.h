#pragma once

#include <webkit/webkit.h>

namespace korvel {

// The page's right-click menu in the shell's words: the items the shell
// stands behind (back, forward, stop, reload, copying and pasting, the
// link's address, saving the link) get Chinese labels and keep the engine's actions; items
// that would open another window go, as the page has one window only.
// The engine's other items stay as the engine has them.
class PageContextMenu {
  public:
    static void adapt(WebKitContextMenu* menu);
    // The label the shell gives `action`, or null when it leaves it alone.
    static const char* label(WebKitContextMenuAction action);
    // Whether the item goes.
    static bool dropped(WebKitContextMenuAction action);
};

} // namespace korvel
