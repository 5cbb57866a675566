/*
 * Wraps a parameterless GSimpleAction whose activation runs the stored callback; the page's action
 * map holds its own reference to the action.
 */
#include "webpage/PageAction.h"

#include "platform/Signal.h"

namespace korvel {

PageAction::PageAction(GActionMap* page, const char* name, std::function<void()> run)
    : run_(std::move(run)),
      action_(GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name, nullptr))) {
    connection_ = connectSignal<&PageAction::onActivate>(action_.get(), "activate", this);
    g_action_map_add_action(page, G_ACTION(action_.get()));
}

void PageAction::onActivate(GVariant*) {
    run_();
}

} // namespace korvel
