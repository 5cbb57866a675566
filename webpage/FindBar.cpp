/*
 * Builds the find bar and turns typing, keys and buttons into requests to the web view's find
 * controller. Text changes and open() end in search(), which asks for highlights and a count; the
 * answers come back later as signals that only set the status label. Showing and hiding both go
 * through the search bar's search mode, and onModeChanged() does the clearing up however the bar
 * was closed. matchShown_ records whether the selection style is in the view's content manager.
 */
#include "webpage/FindBar.h"

#include "platform/Signal.h"
#include "shellkit/AccessibleNames.h"
#include "shellkit/IconButton.h"

namespace korvel {
namespace {

// Passed to both the search and the count, so the number shown is for the same matches that are
// highlighted. Wrapping makes next from the last match go to the first.
constexpr auto kOptions = static_cast<WebKitFindOptions>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE |
                                                         WEBKIT_FIND_OPTIONS_WRAP_AROUND);

// The engine draws the match it went to as a selection, and a selection in
// a page without the keys in its faint inactive grey: while the find field
// has them, every selection is drawn in the accent colour instead.
constexpr const char* kMatchStyle = "::selection { background-color: #3584e4 !important;"
                                    " color: #ffffff !important; }";

// An empty count is hidden: a screen reader would read an empty label as
// its type's name.
void showStatus(GtkWidget* label, const char* text) {
    gtk_label_set_text(GTK_LABEL(label), text);
    gtk_widget_set_visible(label, *text != '\0');
}

GtkWidget* iconButton(const char* icon, const char* label) {
    auto* button = IconButton::make(icon, label);
    gtk_widget_add_css_class(button, "flat");
    return button;
}

} // namespace

// finder_ is borrowed from the view, so the reference held in view_ is what keeps it usable for
// the bar's lifetime.
FindBar::FindBar(WebKitWebView* view)
    : view_(GObjectPtr<WebKitWebView>::ref(view)),
      finder_(webkit_web_view_get_find_controller(view)) {
    entry_ = gtk_search_entry_new();
    g_object_set(entry_, "placeholder-text", "在页面中查找", nullptr);
    AccessibleNames::name(entry_, "在页面中查找");
    gtk_widget_set_hexpand(entry_, TRUE);
    gtk_widget_set_size_request(entry_, 120, -1);
    status_ = gtk_label_new("");
    gtk_widget_set_visible(status_, FALSE);
    gtk_widget_add_css_class(status_, "dim-label");
    gtk_widget_add_css_class(status_, "korvel-page-find-status");
    // Said to screen readers as it changes.
    gtk_accessible_update_relation(GTK_ACCESSIBLE(entry_), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY,
                                   status_, nullptr, -1);
    auto* previous = iconButton("go-up-symbolic", "上一个");
    auto* next = iconButton("go-down-symbolic", "下一个");
    auto* done = iconButton("window-close-symbolic", "关闭查找");

    auto* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_add_css_class(row, "korvel-page-find");
    for (auto* w : {entry_, status_, previous, next, done})
        gtk_box_append(GTK_BOX(row), w);
    bar_ = gtk_search_bar_new();
    gtk_search_bar_set_child(GTK_SEARCH_BAR(bar_), row);
    // Ties the entry to the bar, so that Escape in the entry turns search mode off without passing
    // through close().
    gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_EDITABLE(entry_));

    // Shift+Enter goes back, as Enter goes on.
    auto* keys = gtk_shortcut_controller_new();
    // Keypad Enter is a key of its own and needs its own trigger. The callback is a plain
    // function, so the bar travels as its user data.
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(
            gtk_alternative_trigger_new(gtk_shortcut_trigger_parse_string("<Shift>Return"),
                                        gtk_shortcut_trigger_parse_string("<Shift>KP_Enter")),
            gtk_callback_action_new(&FindBar::onShiftReturn, this, nullptr)));
    gtk_widget_add_controller(entry_, keys);

    // A search entry sends this after a short pause in typing, not at each keystroke, which spares
    // the page a search per letter.
    connections_.push_back(connectSignal<&FindBar::onChanged>(entry_, "search-changed", this));
    connections_.push_back(connectSignal<&FindBar::onActivate>(entry_, "activate", this));
    // The entry's own keys for the next and previous match (Ctrl+G and Ctrl+Shift+G) share the
    // handlers of the arrow buttons.
    connections_.push_back(connectSignal<&FindBar::onNext>(entry_, "next-match", this));
    connections_.push_back(connectSignal<&FindBar::onPrevious>(entry_, "previous-match", this));
    connections_.push_back(connectSignal<&FindBar::onNext>(next, "clicked", this));
    connections_.push_back(connectSignal<&FindBar::onPrevious>(previous, "clicked", this));
    connections_.push_back(connectSignal<&FindBar::close>(done, "clicked", this));
    connections_.push_back(
        connectSignal<&FindBar::onModeChanged>(bar_, "notify::search-mode-enabled", this));
    connections_.push_back(connectSignal<&FindBar::onCounted>(finder_, "counted-matches", this));
    connections_.push_back(connectSignal<&FindBar::onFailed>(finder_, "failed-to-find-text", this));
}

FindBar::~FindBar() {
    // Disconnected first, so that no signal reaches the bar while the rest of it is taken down.
    connections_.clear();
    if (matchStyle_)
        webkit_user_style_sheet_unref(matchStyle_);
}

// The callbacks capture this bar; actions_ owns them, so they stop running when the bar goes.
void FindBar::addActions(GActionMap* page) {
    actions_.push_back(std::make_unique<PageAction>(page, "find", [this] { open(); }));
    actions_.push_back(std::make_unique<PageAction>(page, "find-next", [this] { next(); }));
    actions_.push_back(std::make_unique<PageAction>(page, "find-previous", [this] { previous(); }));
}

bool FindBar::isOpen() const {
    return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_));
}

void FindBar::open() {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
    // onModeChanged() may have done this already; showMatch() returns early when nothing changes.
    showMatch(true);
    gtk_widget_grab_focus(entry_);
    gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
    search(); // the page may have changed since
}

// Only flips the mode. The highlights, status and focus are handled in onModeChanged().
void FindBar::close() {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE);
}

// Stepping needs a search already begun. With the bar closed or the field empty, open() is called
// instead, and it starts the search itself without a further step.
void FindBar::next() {
    if (!isOpen() || !*gtk_editable_get_text(GTK_EDITABLE(entry_))) {
        open();
        return;
    }
    webkit_find_controller_search_next(finder_);
}

void FindBar::previous() {
    if (!isOpen() || !*gtk_editable_get_text(GTK_EDITABLE(entry_))) {
        open();
        return;
    }
    webkit_find_controller_search_previous(finder_);
}

// For example, 0 gives kNotFound, 3 gives "3 个结果", 1000 still gives the exact number, and anything
// above gives "超过 1000 个结果".
std::string FindBar::countText(unsigned matches) {
    if (matches == 0)
        return kNotFound;
    // The engine says "more than the most it counts" with the largest value.
    if (matches > kMaxMatches)
        return "超过 " + std::to_string(kMaxMatches) + " 个结果";
    return std::to_string(matches) + " 个结果";
}

// Empty text ends the running search and hides the count. Otherwise two requests go out: the first
// highlights and goes to a match, the second only counts, and the old status stays until a reply
// replaces it.
void FindBar::search() {
    const char* text = gtk_editable_get_text(GTK_EDITABLE(entry_));
    if (!*text) {
        webkit_find_controller_search_finish(finder_);
        showStatus(status_, "");
        return;
    }
    webkit_find_controller_search(finder_, text, kOptions, kMaxMatches);
    webkit_find_controller_count_matches(finder_, text, kOptions, kMaxMatches);
}

// TRUE marks the key press as handled.
gboolean FindBar::onShiftReturn(GtkWidget*, GVariant*, gpointer self) {
    static_cast<FindBar*>(self)->previous();
    return TRUE;
}

void FindBar::onChanged() {
    search();
}

void FindBar::onActivate() {
    next();
}

void FindBar::onNext() {
    next();
}

void FindBar::onPrevious() {
    previous();
}

// The guard keeps adding and removing strictly in pairs. The sheet is made on first use and kept,
// because removal must name the same object that was added.
void FindBar::showMatch(bool shown) {
    if (shown == matchShown_)
        return;
    matchShown_ = shown;
    auto* manager = webkit_web_view_get_user_content_manager(view_.get());
    if (!matchStyle_)
        matchStyle_ =
            webkit_user_style_sheet_new(kMatchStyle, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    if (shown)
        webkit_user_content_manager_add_style_sheet(manager, matchStyle_);
    else
        webkit_user_content_manager_remove_style_sheet(manager, matchStyle_);
}

// Runs for every change of mode, whether from the close button, Escape or an action. When opening
// it stops after the style, since open() sees to focus and search.
void FindBar::onModeChanged(GParamSpec*) {
    showMatch(isOpen());
    if (isOpen())
        return;
    webkit_find_controller_search_finish(finder_);
    showStatus(status_, "");
    gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

// Counting is asynchronous, so a reply can arrive after the bar was closed or the field emptied;
// it is dropped then, or an old number would reappear.
void FindBar::onCounted(unsigned matches) {
    if (isOpen() && *gtk_editable_get_text(GTK_EDITABLE(entry_)))
        showStatus(status_, countText(matches).c_str());
}

// Shows the same text as a count of zero, so the order in which the two signals arrive does not
// matter.
void FindBar::onFailed() {
    if (isOpen() && *gtk_editable_get_text(GTK_EDITABLE(entry_)))
        showStatus(status_, kNotFound);
}

} // namespace korvel
