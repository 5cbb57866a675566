/*
 * Describes the keyboard shortcuts as data and turns them into GtkBuilder XML for the shortcuts
 * window. windowKeys() is the shared table: ShellKeys::install registers its accelerators, and
 * groups() lists the same entries beside the page's keys, so what is shown matches what is bound.
 * builderXml() then writes those groups as nested markup.
 */
#include "app/ShortcutList.h"

#include "platform/GObjectPtr.h"
#include "webpage/PageKeys.h"

namespace korvel {
namespace {

// Accelerators need this: "<Control>q" must become "&lt;Control&gt;q" or it would be read as a
// tag.
std::string escaped(const std::string& text) {
    return takeString(g_markup_escape_text(text.c_str(), -1));
}

// Only the value is escaped, so name must be plain attribute text.
std::string property(const char* name, const std::string& value) {
    return std::string("<property name=\"") + name + "\">" + escaped(value) + "</property>";
}

} // namespace

const std::vector<ShortcutList::WindowKey>& ShortcutList::windowKeys() {
    static const std::vector<WindowKey> keys = {
        {"app.quit", {"<Control>q"}, "退出"},
        {"win.show-help-overlay", {"F1", "<Control>question"}, "显示快捷键"},
        {"win.toggle-fullscreen", {"F11"}, "全屏或退出全屏"},
    };
    return keys;
}

std::vector<ShortcutList::Group> ShortcutList::groups(bool inspect) {
    // Alternatives for the same are written in one accelerator, space apart.
    const auto joined = [](const auto& accelerators) {
        std::string out;
        // {"F1", "<Control>question"} gives "F1 <Control>question". Order matters: ShellKeys names
        // the key for screen readers by the part before the first space.
        for (const auto& accelerator : accelerators)
            out += (out.empty() ? "" : " ") + std::string(accelerator);
        return out;
    };
    Group window{"窗口", {}};
    for (const auto& key : windowKeys())
        window.keys.push_back({joined(key.accelerators), std::string(key.title)});
    Group page{std::string(PageKeys::kGroupTitle), {}};
    for (const auto& row : PageKeys::rows())
        page.keys.push_back({joined(row.shown), std::string(row.title)});
    std::vector<Group> out = {window, page};
    // Display only: these keys are not in windowKeys(), so listing them binds nothing.
    if (inspect)
        out.push_back({"开发者工具", {{"F12 <Control><Shift>i", "打开网页检查器"}}});
    return out;
}

std::string ShortcutList::builderXml(bool inspect) {
    // ShellKeys::attach fetches the window by the id "shortcuts", so the two must stay the same.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><interface>"
                      "<object class=\"GtkShortcutsWindow\" id=\"shortcuts\">" +
                      property("modal", "1") + property("title", "键盘快捷键") +
                      "<child><object class=\"GtkShortcutsSection\">" +
                      property("section-name", "shortcuts");
    for (const auto& group : groups(inspect)) {
        xml += "<child><object class=\"GtkShortcutsGroup\">" + property("title", group.title);
        for (const auto& key : group.keys)
            xml += "<child><object class=\"GtkShortcutsShortcut\">" +
                   property("accelerator", key.accelerator) + property("title", key.title) +
                   "</object></child>";
        xml += "</object></child>";
    }
    return xml + "</object></child></object></interface>";
}

} // namespace korvel
