#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>

namespace korvel {

// A page's alert or confirmation shown as a native panel: "好" for an
// alert, "取消" and "确定" for a confirmation. The page's script waits until
// the panel is answered; it is answered exactly once, also when the panel
// goes away unanswered.
class ScriptPanel {
  public:
    static void present(GtkWindow* parent, WebKitScriptDialog* dialog);

    // The most of a message the panel shows.
    static constexpr size_t kMaxCharacters = 400;
    static constexpr size_t kMaxLines = 12;

    explicit ScriptPanel(WebKitScriptDialog* dialog);
    ~ScriptPanel();
    ScriptPanel(const ScriptPanel&) = delete;
    ScriptPanel& operator=(const ScriptPanel&) = delete;

    void onResponse(const char* response);

  private:
    struct DialogUnref {
        void operator()(WebKitScriptDialog* d) const { webkit_script_dialog_unref(d); }
    };
    std::unique_ptr<WebKitScriptDialog, DialogUnref> dialog_;
};

} // namespace korvel
