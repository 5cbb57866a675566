/*
 * Rewrites the engine's context menu in place, in two passes. The first removes the items
 * dropped() names and swaps those label() knows for the same action under a new text; the second
 * clears the separators that the removals left stray, so it has to run last. Both lookups are
 * plain switches without state.
 */
#include "webpage/PageContextMenu.h"

namespace korvel {

// The texts are literals, so the caller never frees them. An action without a case gives null,
// which adapt() takes as leaving the item untouched.
const char* PageContextMenu::label(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        return "打开链接";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        return "链接另存为…";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        return "复制链接地址";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
        return "复制图片";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
        return "复制图片地址";
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        return "后退";
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        return "前进";
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        return "停止";
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        return "刷新";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        return "复制";
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        return "剪切";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        return "粘贴";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        return "粘贴为纯文本";
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        return "删除";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        return "全选";
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        return "插入表情";
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        return "检查元素";
    default:
        return nullptr;
    }
}

bool PageContextMenu::dropped(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        return true;
    default:
        return false;
    }
}

void PageContextMenu::adapt(WebKitContextMenu* menu) {
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        auto* item = webkit_context_menu_get_item_at_position(menu, i);
        // Read before any removal, since the menu may hold the last reference to the item.
        const auto action = webkit_context_menu_item_get_stock_action(item);
        if (dropped(action)) {
            // The next item moves into position `i`, so the index stays and the count is read
            // again.
            webkit_context_menu_remove(menu, item);
            continue;
        }
        // The same engine action under the shell's word for it.
        if (const char* text = label(action); text && !webkit_context_menu_item_get_submenu(item)) {
            // The item is replaced at its own position rather than renamed. One with a submenu is
            // passed over above, because the new stock item would come without it.
            webkit_context_menu_remove(menu, item);
            webkit_context_menu_insert(
                menu, webkit_context_menu_item_new_from_stock_action_with_label(action, text),
                static_cast<gint>(i));
        }
        // Steps past the replacement as well; looking at it again would replace it without end.
        ++i;
    }
    // No separator left at either end or doubled.
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        auto* item = webkit_context_menu_get_item_at_position(menu, i);
        const bool separator = webkit_context_menu_item_is_separator(item);
        const guint n = webkit_context_menu_get_n_items(menu);
        // Of a run of separators the last one stays, and it goes too if it ends the menu. With S
        // for a separator, S A S S B S becomes A S B. The test for the last position comes before
        // the look at `i + 1`, which keeps that index in range.
        const bool stray =
            separator && (i == 0 || i + 1 == n ||
                          webkit_context_menu_item_is_separator(
                              webkit_context_menu_get_item_at_position(menu, i + 1)));
        if (stray)
            webkit_context_menu_remove(menu, item);
        else
            ++i;
    }
}

} // namespace korvel
