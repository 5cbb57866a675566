#include "app/ShortcutList.h"

#include "platform/GObjectPtr.h"

namespace korvel {
namespace {

std::string escaped(const std::string& text) {
    return takeString(g_markup_escape_text(text.c_str(), -1));
}

std::string property(const char* name, const std::string& value) {
    return std::string("<property name=\"") + name + "\">" + escaped(value) + "</property>";
}

} // namespace

std::vector<ShortcutList::Group> ShortcutList::groups(bool inspect) {
    std::vector<Group> out = {
        {"窗口",
         {
             {"<Control>q", "退出"},
             {"F1 <Control>question", "显示快捷键"},
             {"F11", "全屏或退出全屏"},
         }},
        {"应用内页面",
         {
             {"<Control>w", "关闭页面"},
             {"Escape", "停止载入；没在载入时关闭页面（在输入框里时除外）"},
             {"F5 <Control>r", "重新载入"},
             {"<Alt>Left", "后退"},
             {"<Alt>Right", "前进"},
             {"<Control>f", "在页面中查找"},
             {"F3", "查找下一处"},
             {"<Shift>F3", "查找上一处"},
             {"<Control>plus", "放大"},
             {"<Control>minus", "缩小"},
             {"<Control>0", "恢复原始大小"},
             {"<Control>p", "打印"},
         }},
    };
    if (inspect)
        out.push_back({"开发者工具", {{"F12 <Control><Shift>i", "打开网页检查器"}}});
    return out;
}

std::string ShortcutList::builderXml(bool inspect) {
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
