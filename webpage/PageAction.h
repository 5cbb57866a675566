#pragma once

#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"

#include <gio/gio.h>

#include <functional>

namespace korvel {

// One of the page's actions ("page.…"), added by the room that does it:
// activating it runs `run` for as long as this object lives, and nothing
// after. The action stays in the page's group.
class PageAction {
  public:
    PageAction(GActionMap* page, const char* name, std::function<void()> run);
    PageAction(const PageAction&) = delete;
    PageAction& operator=(const PageAction&) = delete;

    GSimpleAction* action() const { return action_.get(); }

  private:
    void onActivate(GVariant*);

    std::function<void()> run_;
    GObjectPtr<GSimpleAction> action_;
    SignalConnection connection_;
};

} // namespace korvel
