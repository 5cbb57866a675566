#pragma once

#include "platform/SignalConnection.h"

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

// Questions a page causes (its alerts, confirmations and prompts, asking
// before another application opens), shown inside the page's content area rather
// than as windows of their own: the rest of the window, its keys and the
// back gesture stay usable, so a site that asks again and again cannot trap
// the user. The main page and the in-app page look and behave alike. One
// sheet shows at a time; the rest wait their turn. Every question is
// answered exactly once: by its button, by Escape (as its dismissing
// choice), or as dismissed when the page goes away.
class PageSheets {
  public:
    struct Question {
        std::string message;             // already bounded by the caller
        std::vector<std::string> labels; // buttons, in order
        size_t dismissal = 0;            // the choice Escape and closing make
        size_t preferred = 0;            // the default: focused, and what Return gives
        size_t suggested = 0;            // the button drawn as the suggested one, or kNone
        std::function<void(size_t choice)> answer;
        // With a text, the sheet has a field that starts with it (at most
        // `maxCharacters` long); what the field holds is written back here
        // before an answer by button or by Return in the field, which gives
        // `preferred`.
        std::shared_ptr<std::string> text;
        int maxCharacters = 0;
    };

    explicit PageSheets(GtkOverlay* content);
    ~PageSheets(); // answers everything still open as dismissed
    PageSheets(const PageSheets&) = delete;
    PageSheets& operator=(const PageSheets&) = delete;

    void ask(Question question);
    bool busy() const { return !queue_.empty(); }
    // Answers every open question as dismissed.
    void dismissAll();
    GtkWidget* shown() const { return sheet_; }
    // Gives the keys to the shown sheet's preferred button; a sheet shown
    // while its page is out of sight takes them only this way.
    void focus();

    // More than this many waiting questions is a site misbehaving: further
    // ones are answered as dismissed at once.
    static constexpr size_t kMaxWaiting = 8;
    static constexpr size_t kNone = size_t(-1);
    // What screen readers call a sheet; its text is its description.
    static constexpr const char* kAccessibleName = "网页的提问";

  private:
    void showFront();
    void removeSheet();
    void answerFront(size_t choice);
    void onEscape(GVariant*);
    gboolean onKey(guint keyval, guint keycode, GdkModifierType state);

    GtkOverlay* content_;
    std::deque<Question> queue_;
    GtkWidget* sheet_ = nullptr;
    std::vector<GtkWidget*> buttons_; // the shown sheet's, in order
    GtkWidget* field_ = nullptr;      // the shown sheet's text field, if any
    GtkWidget* preferred_ = nullptr;  // of the shown sheet
    // What the shown sheet's buttons call; replaced with each sheet, so a
    // press on a sheet that is gone does nothing.
    std::shared_ptr<std::function<void(size_t)>> choose_;
    std::vector<SignalConnection> connections_;
};

} // namespace korvel
