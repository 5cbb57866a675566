#pragma once

#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

// Which of the main view's documents are the page's own: its top document
// of the page directory and the frames that share its origin. The engine
// says nothing of the frame behind a navigation or a dialog, so the shell
// learns what it needs from scripts of its own in a script world that no
// page script reaches: the page's own documents report each click they
// get, and the top document can tell whether any frame of another origin
// is inside it. Frames of the page's own origin also take the top
// document's alert and confirm, which carry the bridge's capability.
class OwnDocuments : public std::enable_shared_from_this<OwnDocuments> {
  public:
    // `pagePrefix`: the address every document of the page directory starts
    // with ("file:///…/web/"). Adds the scripts to `view`'s content
    // manager and watches the user's input on it.
    static std::shared_ptr<OwnDocuments> attach(WebKitWebView* view, const std::string& pagePrefix);

    // Whether the user's latest press or key reached one of the page's own
    // documents as a click (a navigation with the user's gesture that
    // follows came from there, not from a frame of another origin).
    bool clickedSinceInput() const { return clickedAt_ == inputs_; }
    // Answers, later, whether the top document is the page's own and holds
    // no frame of another origin, at any depth. Not answered when the view
    // is gone.
    void whenAlone(std::function<void(bool alone)> answer);

    // The script world of the shell's own scripts.
    static constexpr const char* kWorld = "korvel-own-documents";

  private:
    explicit OwnDocuments(WebKitWebView* view, std::string pagePrefix);
    void onInput() { ++inputs_; }
    void onMessage(JSCValue*);

    GWeakPtr<WebKitWebView> view_;
    std::string pagePrefix_;
    unsigned long inputs_ = 0;
    unsigned long clickedAt_ = ~0ul; // the input a click was reported for
    std::vector<SignalConnection> connections_;
};

} // namespace korvel
