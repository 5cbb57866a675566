#include "shellkit/PageSheets.h"

#include "platform/GObjectPtr.h"
#include "platform/Post.h"
#include "platform/Signal.h"
#include "shellkit/AccessibleNames.h"

namespace korvel {
namespace {

// One button of a sheet: owned by the button, it finds the sheet's choice
// only while that sheet is still the one shown.
struct SheetButton {
    std::weak_ptr<std::function<void(size_t)>> choose;
    size_t index;
    void onClicked() {
        if (auto choose = this->choose.lock())
            (*choose)(index);
    }
};

} // namespace

PageSheets::PageSheets(GtkOverlay* content) : content_(content) {}

PageSheets::~PageSheets() {
    dismissAll();
}

void PageSheets::ask(Question question) {
    if (queue_.size() >= kMaxWaiting) {
        // On a later turn: the asker may still be inside the engine's call.
        if (question.answer)
            postToMain([answer = std::move(question.answer), choice = question.dismissal] {
                answer(choice);
            });
        return;
    }
    queue_.push_back(std::move(question));
    if (queue_.size() == 1)
        showFront();
}

void PageSheets::dismissAll() {
    removeSheet();
    // Answers may ask again; those are dismissed in turn.
    for (size_t guard = 0; !queue_.empty() && guard < 4 * kMaxWaiting; ++guard) {
        auto question = std::move(queue_.front());
        queue_.pop_front();
        if (question.answer)
            question.answer(question.dismissal);
    }
    queue_.clear();
}

void PageSheets::removeSheet() {
    if (!sheet_)
        return;
    connections_.clear();
    choose_.reset();
    buttons_.clear();
    field_ = nullptr;
    preferred_ = nullptr;
    gtk_overlay_remove_overlay(content_, sheet_);
    sheet_ = nullptr;
}

void PageSheets::showFront() {
    removeSheet();
    if (queue_.empty())
        return;
    const auto& question = queue_.front();
    // A veil over the page with a card in its middle; presses on the veil
    // do not reach the page underneath.
    sheet_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(sheet_, "korvel-page-sheet");
    // The card is what screen readers meet: a dialog that says its text.
    auto* card =
        GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL,
                                "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT_DIALOG, nullptr));
    AccessibleNames::name(card, kAccessibleName);
    AccessibleNames::describe(card, question.message.c_str());
    gtk_widget_add_css_class(card, "korvel-page-sheet-card");
    gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(card, TRUE);
    auto* text = gtk_label_new(question.message.c_str());
    gtk_widget_add_css_class(text, "korvel-page-sheet-message");
    gtk_label_set_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 28);
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
    gtk_label_set_selectable(GTK_LABEL(text), FALSE);
    gtk_box_append(GTK_BOX(card), text);
    choose_ = std::make_shared<std::function<void(size_t)>>(
        [this](size_t choice) { answerFront(choice); });
    GtkWidget* preferred = nullptr;
    if (question.text) {
        // A prompt's field: it takes the keys, and Return in it answers.
        field_ = gtk_entry_new();
        gtk_widget_add_css_class(field_, "korvel-page-sheet-field");
        gtk_entry_set_max_length(GTK_ENTRY(field_), question.maxCharacters);
        gtk_editable_set_text(GTK_EDITABLE(field_), question.text->c_str());
        AccessibleNames::name(field_, question.message.c_str());
        connectSignalOwned<&SheetButton::onClicked>(
            field_, "activate",
            std::make_shared<SheetButton>(SheetButton{choose_, question.preferred}));
        gtk_box_append(GTK_BOX(card), field_);
        preferred = field_;
    }
    auto* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_add_css_class(row, "korvel-page-sheet-buttons");
    gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
    for (size_t i = 0; i < question.labels.size(); ++i) {
        auto* button = gtk_button_new_with_label(question.labels[i].c_str());
        gtk_widget_set_hexpand(button, TRUE);
        if (i == question.suggested)
            gtk_widget_add_css_class(button, "suggested-action");
        if (i == question.preferred && !preferred)
            preferred = button;
        connectSignalOwned<&SheetButton::onClicked>(
            button, "clicked", std::make_shared<SheetButton>(SheetButton{choose_, i}));
        gtk_box_append(GTK_BOX(row), button);
        buttons_.push_back(button);
    }
    gtk_box_append(GTK_BOX(card), row);
    gtk_box_append(GTK_BOX(sheet_), card);

    // Escape answers the sheet before the page's own Escape can close it.
    auto group = GObjectPtr<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    auto dismiss = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("dismiss", nullptr));
    connections_.push_back(connectSignal<&PageSheets::onEscape>(dismiss.get(), "activate", this));
    g_action_map_add_action(G_ACTION_MAP(group.get()), G_ACTION(dismiss.get()));
    gtk_widget_insert_action_group(sheet_, "sheet", G_ACTION_GROUP(group.get()));
    auto* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                         gtk_named_action_new("sheet.dismiss")));
    gtk_widget_add_controller(sheet_, keys);
    // Tab stays among the answers until one is given, as in a dialog.
    auto* tab = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(tab, GTK_PHASE_CAPTURE);
    connections_.push_back(connectSignal<&PageSheets::onKey>(tab, "key-pressed", this));
    gtk_widget_add_controller(sheet_, tab);

    gtk_overlay_add_overlay(content_, sheet_);
    preferred_ = preferred;
    // A page out of sight (under another layer) does not take the keys.
    if (gtk_widget_get_mapped(sheet_))
        focus();
}

void PageSheets::focus() {
    if (preferred_)
        gtk_widget_grab_focus(preferred_);
}

void PageSheets::answerFront(size_t choice) {
    if (queue_.empty())
        return;
    auto question = std::move(queue_.front());
    queue_.pop_front();
    if (question.text && field_)
        *question.text = gtk_editable_get_text(GTK_EDITABLE(field_));
    auto* root = gtk_widget_get_root(sheet_);
    auto* focused = root ? gtk_root_get_focus(root) : nullptr;
    const bool hadFocus = focused && gtk_widget_is_ancestor(focused, sheet_);
    removeSheet();
    // The next sheet first: the answer may ask again, which then waits.
    showFront();
    // The keys go back to the page the sheet covered.
    if (hadFocus && !sheet_)
        if (auto* under = gtk_overlay_get_child(content_))
            gtk_widget_grab_focus(under);
    if (question.answer)
        question.answer(choice);
}

gboolean PageSheets::onKey(guint keyval, guint, GdkModifierType state) {
    const bool forward = keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab;
    const bool backward =
        keyval == GDK_KEY_ISO_Left_Tab || (forward && (state & GDK_SHIFT_MASK) != 0);
    if ((!forward && !backward) || buttons_.empty())
        return FALSE;
    // The field, then the answers.
    std::vector<GtkWidget*> stops;
    if (field_)
        stops.push_back(field_);
    stops.insert(stops.end(), buttons_.begin(), buttons_.end());
    auto* root = gtk_widget_get_root(sheet_);
    auto* focus = root ? gtk_root_get_focus(root) : nullptr;
    size_t at = stops.size() - 1;
    for (size_t i = 0; i < stops.size(); ++i)
        if (focus == stops[i] || (focus && gtk_widget_is_ancestor(focus, stops[i])))
            at = i;
    const size_t n = stops.size();
    gtk_widget_grab_focus(stops[backward ? (at + n - 1) % n : (at + 1) % n]);
    return TRUE;
}

void PageSheets::onEscape(GVariant*) {
    if (!queue_.empty())
        answerFront(queue_.front().dismissal);
}

} // namespace korvel
