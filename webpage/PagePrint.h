#pragma once

#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"
#include "webpage/PageAction.h"

#include <webkit/webkit.h>

#include <memory>
#include <vector>

namespace korvel {

// Printing the page: the system's print dialog, then the engine's print
// operation with what the user chose. The user asks with Ctrl+P or 打印…;
// a page's own window.print() is heard once per press or key of the
// user's, so a page that prints in a loop cannot trap anyone in dialogs.
// The dialog is not run in a nested loop: the page may go while it shows.
class PagePrint : public std::enable_shared_from_this<PagePrint> {
  public:
    static std::shared_ptr<PagePrint> attach(WebKitWebView* view);
    explicit PagePrint(WebKitWebView* view);
    ~PagePrint();
    PagePrint(const PagePrint&) = delete;
    PagePrint& operator=(const PagePrint&) = delete;

    // The page's action page.print.
    void addActions(GActionMap* page);
    // The user asked: shows the dialog, or brings it forward.
    void run();
    // The dialog showing now, if any.
    GtkWindow* dialog() const;

  private:
    gboolean onPrint(WebKitPrintOperation* operation);
    void onPressed(int presses, double x, double y);
    gboolean onKey(guint keyval, guint keycode, GdkModifierType state);
    void onResponse(int response);
    void onDestroyed();

    GWeakPtr<WebKitWebView> view_;
    GObjectPtr<GtkPrintSettings> settings_; // what the user chose last time
    GObjectPtr<GtkPageSetup> pageSetup_;
    GtkWidget* dialog_ = nullptr;
    GtkGesture* press_ = nullptr;
    bool granted_ = false; // the user pressed or typed since the last print
    std::vector<SignalConnection> connections_;
    std::unique_ptr<PageAction> action_;
};

} // namespace korvel
