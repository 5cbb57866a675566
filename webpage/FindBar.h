#pragma once

#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"
#include "webpage/PageAction.h"

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <vector>

namespace korvel {

// Find in page, under the page's bar: the engine's find controller
// highlights the matches as the user types, Enter and Shift+Enter (or the
// arrows) go to the next and the previous, the bar says how many there
// are or "没有找到", and Escape closes it and gives the page its focus back.
class FindBar {
  public:
    explicit FindBar(WebKitWebView* view);
    ~FindBar();
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    // The page's actions page.find, page.find-next and page.find-previous.
    void addActions(GActionMap* page);

    GtkWidget* widget() const { return bar_; }
    GtkWidget* entry() const { return entry_; }
    GtkWidget* status() const { return status_; }
    bool isOpen() const;

    // Shows the bar with its text selected and the focus in it.
    void open();
    // Hides it, takes the highlights away and focuses the page.
    void close();
    // The next or previous match; opens the bar when it has nothing to find.
    void next();
    void previous();

    // "3 个结果"; "没有找到" for none.
    static std::string countText(unsigned matches);
    static constexpr unsigned kMaxMatches = 1000;
    static constexpr const char* kNotFound = "没有找到";

  private:
    void search();
    static gboolean onShiftReturn(GtkWidget*, GVariant*, gpointer self);
    void onChanged();
    void onActivate();
    void onNext();
    void onPrevious();
    // The match's looks while the bar is open.
    void showMatch(bool shown);
    void onModeChanged(GParamSpec*);
    void onCounted(unsigned matches);
    void onFailed();

    GObjectPtr<WebKitWebView> view_;
    WebKitFindController* finder_ = nullptr; // the view's own
    GtkWidget* bar_ = nullptr;
    GtkWidget* entry_ = nullptr;
    GtkWidget* status_ = nullptr;
    WebKitUserStyleSheet* matchStyle_ = nullptr; // owned
    bool matchShown_ = false;
    std::vector<SignalConnection> connections_;
    std::vector<std::unique_ptr<PageAction>> actions_;
};

} // namespace korvel
