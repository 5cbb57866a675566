#include "services/CalendarEditor.h"

#include "platform/Background.h"
#include "platform/GObjectPtr.h"
#include "platform/Post.h"
#include "platform/PrivateTempDir.h"
#include "platform/Signal.h"
#include "platform/Utf8.h"
#include "services/EventTime.h"
#include "services/FailureNotice.h"
#include "services/FailureReason.h"
#include "services/SaveCopy.h"
#include "shellkit/AccessibleNames.h"

#include <adwaita.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {
namespace {

constexpr const char* kEventType = "text/calendar";

constexpr const char* kHeading = "添加到日历";
constexpr const char* kAnswers = "回答";
constexpr const char* kAbout = "核对日程后点“添加”，它会交给你的日历应用。";
// What the user is told when the event does not reach a calendar.
constexpr const char* kNotWritten = "日程没能保存";
constexpr const char* kNoApplication = "没有能打开日程的应用";
constexpr const char* kNotOpened = "日历应用没能打开";
constexpr const char* kReason = "原因：";
constexpr const char* kSaveHint = "日程已经写成日历文件，可以另存下来，再导入你用的日历。";
constexpr const char* kSaveAs = "另存为…";
constexpr const char* kEndBeforeStart = "结束时间要晚于开始时间";
constexpr const char* kEndDayBeforeStart = "结束日期不能早于开始日期";

// The editor's own looks, once for the display: spin buttons narrow enough
// for a time row on a phone-sized window, notes on the rows' background.
void installStyle(GdkDisplay* display) {
    static bool installed = false;
    if (installed || !display)
        return;
    installed = true;
    auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), R"css(
.korvel-clock > text { padding-left: 6px; padding-right: 2px; }
.korvel-clock > button { min-width: 16px; padding-left: 4px; padding-right: 4px; }
textview.korvel-notes, textview.korvel-notes > text { background-color: transparent; }
)css",
                                    -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// A message about an event that did not reach a calendar; with the event's
// file, "另存为…" offers GTK's save dialog for it. Owned by the message.
class Notice {
  public:
    Notice(GtkWindow* parent, std::string file) : over_(parent), file_(std::move(file)) {}

    static void present(GtkWindow* parent, const char* heading, const std::string& body,
                        const std::string& file = {}) {
        auto* dialog = FailureNotice(parent).prepare(heading, body);
        if (!dialog)
            return;
        if (!file.empty()) {
            adw_message_dialog_add_responses(dialog, "save", kSaveAs, nullptr);
            adw_message_dialog_set_response_appearance(dialog, "save", ADW_RESPONSE_SUGGESTED);
            adw_message_dialog_set_default_response(dialog, "save");
        }
        connectSignalOwned<&Notice::onResponse>(dialog, "response",
                                                std::make_shared<Notice>(parent, file));
        gtk_window_present(GTK_WINDOW(dialog));
    }

    void onResponse(const char* response) {
        GObjectPtr<GtkWindow> parent;
        if (g_strcmp0(response, "save") == 0 && !file_.empty() && over_.still(parent))
            SaveCopy::offer(parent.get(), file_);
    }

  private:
    FailureNotice over_;
    std::string file_;
};

// The event's file on its way to the calendar application. The launch's
// completion owns it and tells the window, if it is still there, when the
// application did not open.
class Launch {
  public:
    Launch(GtkWindow* parent, std::string path) : over_(parent), path_(std::move(path)) {}

    static void start(GtkWindow* parent, const std::string& path) {
        auto app = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_type(kEventType, FALSE));
        if (!app) {
            Notice::present(parent, kNoApplication, kSaveHint, path);
            return;
        }
        auto* display =
            parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
        auto context = display ? GObjectPtr<GdkAppLaunchContext>::adopt(
                                     gdk_display_get_app_launch_context(display))
                               : nullptr;
        auto uri = takeString(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        GList uris = {uri.data(), nullptr, nullptr};
        g_app_info_launch_uris_async(app.get(), &uris, G_APP_LAUNCH_CONTEXT(context.get()), nullptr,
                                     &Launch::launched,
                                     std::make_unique<Launch>(parent, path).release());
    }

  private:
    static void launched(GObject* app, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Launch> self(static_cast<Launch*>(data));
        GErrorPtr error;
        if (g_app_info_launch_uris_finish(G_APP_INFO(app), result, GErrorOut(error)))
            return;
        GObjectPtr<GtkWindow> parent;
        // GIO's own text names the file's path and is in English.
        const auto reason = error ? FailureReason::of(error->domain, error->code)
                                  : std::string(FailureReason::kUnknown);
        if (self->over_.still(parent))
            Notice::present(parent.get(), kNotOpened, kReason + reason + "\n\n" + kSaveHint,
                            self->path_);
    }

    FailureNotice over_;
    std::string path_;
};

// An hour or a minute shown with two digits; owned by its spin button.
class TwoDigits {
  public:
    explicit TwoDigits(GtkSpinButton* spin) : spin_(spin) {}

    gboolean onOutput() {
        char text[16];
        std::snprintf(text, sizeof text, "%02d", gtk_spin_button_get_value_as_int(spin_));
        if (g_strcmp0(gtk_editable_get_text(GTK_EDITABLE(spin_)), text) != 0)
            gtk_editable_set_text(GTK_EDITABLE(spin_), text);
        return TRUE;
    }

  private:
    GtkSpinButton* spin_;
};

// A spin button for an hour (0–23) or a minute (0–59) that wraps around and
// lets Return answer the dialog like the other fields.
GtkWidget* clockSpin(int top, int value, const std::string& name) {
    auto* spin = gtk_spin_button_new_with_range(0, top, 1);
    auto* button = GTK_SPIN_BUTTON(spin);
    gtk_spin_button_set_wrap(button, TRUE);
    gtk_spin_button_set_numeric(button, TRUE);
    gtk_editable_set_width_chars(GTK_EDITABLE(spin), 2);
    gtk_widget_set_valign(spin, GTK_ALIGN_CENTER);
    connectSignalOwned<&TwoDigits::onOutput>(spin, "output", std::make_shared<TwoDigits>(button));
    gtk_spin_button_set_value(button, value);
    gtk_widget_add_css_class(spin, "korvel-clock");
    if (auto* text = gtk_editable_get_delegate(GTK_EDITABLE(spin)); text && GTK_IS_TEXT(text))
        gtk_text_set_activates_default(GTK_TEXT(text), TRUE);
    AccessibleNames::name(spin, name.c_str());
    return spin;
}

// A date chosen from a calendar in a popover, shown on the button that
// opens it. The arrow keys move the day (Page Up and Page Down the month);
// Return, Space or a click on a day of the shown month closes it.
class DatePicker {
  public:
    DatePicker(std::string name, const EventTime& date, std::function<void()> changed)
        : name_(std::move(name)), date_(date), changed_(std::move(changed)) {
        button_ = gtk_menu_button_new();
        gtk_menu_button_set_always_show_arrow(GTK_MENU_BUTTON(button_), TRUE);
        gtk_widget_set_valign(button_, GTK_ALIGN_CENTER);
        calendar_ = gtk_calendar_new();
        AccessibleNames::name(calendar_, ("选择" + name_).c_str());
        auto* popover = gtk_popover_new();
        gtk_popover_set_child(GTK_POPOVER(popover), calendar_);
        gtk_menu_button_set_popover(GTK_MENU_BUTTON(button_), popover);
        popover_ = popover;

        auto* keys = gtk_event_controller_key_new();
        // Ahead of the calendar's own keys, which move a focus mark but
        // choose nothing.
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        gtk_widget_add_controller(calendar_, keys);
        auto* clicks = gtk_gesture_click_new();
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(clicks), GTK_PHASE_CAPTURE);
        gtk_widget_add_controller(calendar_, GTK_EVENT_CONTROLLER(clicks));
        signals_.push_back(connectSignal<&DatePicker::onKey>(keys, "key-pressed", this));
        signals_.push_back(connectSignal<&DatePicker::onPressed>(clicks, "pressed", this));
        signals_.push_back(connectSignal<&DatePicker::onReleased>(clicks, "released", this));
        signals_.push_back(
            connectSignal<&DatePicker::onDaySelected>(calendar_, "day-selected", this));
        signals_.push_back(connectSignal<&DatePicker::onShown>(popover, "show", this));
        show();
    }

    GtkWidget* button() const { return button_; }
    GtkWidget* calendar() const { return calendar_; }
    const EventTime& date() const { return date_; }

    void onShown() {
        select(date_);
        gtk_widget_grab_focus(calendar_);
    }

    void onDaySelected() {
        const GDateTimePtr chosen(gtk_calendar_get_date(GTK_CALENDAR(calendar_)));
        if (!chosen)
            return;
        EventTime date = date_;
        date.year = g_date_time_get_year(chosen.get());
        date.month = g_date_time_get_month(chosen.get());
        date.day = g_date_time_get_day_of_month(chosen.get());
        if (date == date_)
            return;
        date_ = date;
        show();
        changed_();
    }

    gboolean onKey(guint key, guint, GdkModifierType state) {
        if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK))
            return FALSE;
        switch (key) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return move(-1, 0);
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return move(1, 0);
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            return move(-7, 0);
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            return move(7, 0);
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up:
            return move(0, -1);
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down:
            return move(0, 1);
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
        case GDK_KEY_space:
        case GDK_KEY_KP_Space:
            gtk_popover_popdown(GTK_POPOVER(popover_));
            return TRUE;
        default:
            return FALSE;
        }
    }

    // A click that chose another day of the month shown closes the
    // popover; one on the month or year arrows does not.
    void onPressed(int, double, double) { pressed_ = date_; }
    void onReleased(int, double, double) {
        if (date_ != pressed_ && date_.year == pressed_.year && date_.month == pressed_.month)
            gtk_popover_popdown(GTK_POPOVER(popover_));
    }

  private:
    bool move(int days, int months) {
        const GDateTimePtr from(
            g_date_time_new_local(date_.year, date_.month, date_.day, 12, 0, 0));
        if (!from)
            return true;
        const GDateTimePtr to(months ? g_date_time_add_months(from.get(), months)
                                     : g_date_time_add_days(from.get(), days));
        if (!to)
            return true;
        EventTime date = date_;
        date.year = g_date_time_get_year(to.get());
        date.month = g_date_time_get_month(to.get());
        date.day = g_date_time_get_day_of_month(to.get());
        select(date);
        onDaySelected();
        return true;
    }

    void select(const EventTime& date) {
        const GDateTimePtr day(g_date_time_new_local(date.year, date.month, date.day, 12, 0, 0));
        if (day)
            gtk_calendar_select_day(GTK_CALENDAR(calendar_), day.get());
    }

    // The button shows the date; a screen reader hears what it is for, then
    // the date.
    void show() {
        const auto text = date_.dateText();
        gtk_menu_button_set_label(GTK_MENU_BUTTON(button_), text.c_str());
        for (auto* widget : {button_, gtk_widget_get_first_child(button_)}) {
            if (!widget)
                continue;
            AccessibleNames::name(widget, name_.c_str());
            AccessibleNames::describe(widget, text.c_str());
        }
    }

    std::string name_;
    EventTime date_;
    EventTime pressed_;
    std::function<void()> changed_;
    GtkWidget *button_ = nullptr, *calendar_ = nullptr, *popover_ = nullptr;
    std::vector<SignalConnection> signals_;
};

// The start or the end: its date row and its time row.
struct Moment {
    std::unique_ptr<DatePicker> date;
    GtkWidget* timeRow = nullptr;
    GtkWidget* hour = nullptr;
    GtkWidget* minute = nullptr;

    EventTime value() const {
        EventTime t = date->date();
        // Text typed but not yet taken counts.
        for (auto* spin : {hour, minute})
            gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
        t.hour = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(hour));
        t.minute = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(minute));
        return t;
    }
};

// The dialog's fields and what "添加" does with them; owned by the dialog.
class Form {
  public:
    Form(CalendarEvent event, GtkWindow* parent) : event_(std::move(event)), over_(parent) {}

    GtkWidget* build(AdwMessageDialog* dialog) {
        dialog_ = dialog;
        // The page's texts are shown bounded; a field the user leaves alone
        // keeps the whole text in the event.
        shownTitle_ = Utf8::excerpt(event_.title, kMaxFieldCharacters, kMaxFieldCharacters);
        shownLocation_ =
            Utf8::excerpt(event_.location.value_or(""), kMaxFieldCharacters, kMaxFieldCharacters);
        shownNotes_ =
            Utf8::excerpt(event_.notes.value_or(""), kMaxNotesCharacters, kMaxNotesCharacters);
        std::tie(shownStart_, shownEnd_) = EventTime::rows(event_.start, event_.end, event_.allDay);

        auto* rows = adw_preferences_group_new();
        auto* group = ADW_PREFERENCES_GROUP(rows);
        title_ = entryRow(group, "标题", shownTitle_);

        allDay_ = gtk_switch_new();
        gtk_switch_set_active(GTK_SWITCH(allDay_), event_.allDay);
        gtk_widget_set_valign(allDay_, GTK_ALIGN_CENTER);
        // Named by its row, once.
        auto* allDayRow = actionRow(group, "全天", allDay_);
        adw_action_row_set_activatable_widget(ADW_ACTION_ROW(allDayRow), allDay_);

        start_ = moment(group, "开始", shownStart_);
        end_ = moment(group, "结束", shownEnd_);
        location_ = entryRow(group, "地点", shownLocation_);

        hint_ = gtk_label_new(nullptr);
        gtk_label_set_wrap(GTK_LABEL(hint_), TRUE);
        gtk_label_set_xalign(GTK_LABEL(hint_), 0);
        gtk_widget_add_css_class(hint_, "error");
        gtk_widget_set_visible(hint_, FALSE);

        auto* notesGroup = adw_preferences_group_new();
        adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(notesGroup), "备注");
        adw_preferences_group_add(ADW_PREFERENCES_GROUP(notesGroup), notesField());

        auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
        // Wide enough for a time row's title on one line beside its hour
        // and minute, which still fits a phone-sized window.
        gtk_widget_set_size_request(box, 296, -1);
        gtk_box_append(GTK_BOX(box), rows);
        gtk_box_append(GTK_BOX(box), hint_);
        gtk_box_append(GTK_BOX(box), notesGroup);
        signals_.push_back(connectSignal<&Form::onAllDay>(allDay_, "notify::active", this));
        for (const auto* m : {&start_, &end_})
            for (auto* spin : {m->hour, m->minute})
                signals_.push_back(connectSignal<&Form::check>(spin, "value-changed", this));
        onAllDay(nullptr);
        return box;
    }

    // Where the keyboard starts: the title.
    GtkWidget* first() const { return title_; }

    // An all-day event has dates only.
    void onAllDay(GParamSpec*) {
        const bool allDay = gtk_switch_get_active(GTK_SWITCH(allDay_));
        for (const auto* m : {&start_, &end_})
            gtk_widget_set_visible(m->timeRow, !allDay);
        check();
    }

    // "添加" only while the end comes after the start; the hint says why not.
    void check() {
        const bool allDay = gtk_switch_get_active(GTK_SWITCH(allDay_));
        const bool ok = EventTime::span(start_.value(), end_.value(), allDay).has_value();
        gtk_label_set_text(GTK_LABEL(hint_), allDay ? kEndDayBeforeStart : kEndBeforeStart);
        gtk_widget_set_visible(hint_, !ok);
        for (auto* widget : {end_.date->button(), end_.hour, end_.minute})
            ok ? gtk_widget_remove_css_class(widget, "error")
               : gtk_widget_add_css_class(widget, "error");
        adw_message_dialog_set_response_enabled(dialog_, "add", ok);
    }

    void onResponse(const char* response) {
        GObjectPtr<GtkWindow> parent;
        if (g_strcmp0(response, "add") != 0 || !over_.still(parent))
            return;
        CalendarEvent event = event_;
        event.title = kept(gtk_editable_get_text(GTK_EDITABLE(title_)), shownTitle_, event_.title);
        event.allDay = gtk_switch_get_active(GTK_SWITCH(allDay_));
        const auto start = start_.value();
        const auto end = end_.value();
        const auto span = EventTime::span(start, end, event.allDay);
        if (!span)
            return;
        // The rows show minutes; a time the user left alone keeps its
        // seconds.
        const bool same = event.allDay == event_.allDay;
        event.start = same && start == shownStart_ ? event_.start : span->first;
        event.end = same && end == shownEnd_ ? event_.end : span->second;
        if (event.end <= event.start)
            std::tie(event.start, event.end) = *span;
        const std::string location = kept(gtk_editable_get_text(GTK_EDITABLE(location_)),
                                          shownLocation_, event_.location.value_or(""));
        event.location = location.empty() ? std::nullopt : std::optional(location);
        GtkTextIter from, to;
        auto* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(notes_));
        gtk_text_buffer_get_bounds(buffer, &from, &to);
        const auto notes = kept(takeString(gtk_text_buffer_get_text(buffer, &from, &to, FALSE)),
                                shownNotes_, event_.notes.value_or(""));
        event.notes = notes.empty() ? std::nullopt : std::optional(notes);

        const auto uid = takeString(g_uuid_string_random()) + "@korvel";
        auto name = "event-" + uid.substr(0, 8) + ".ics";
        // The disk may be slow: a worker writes the file, and the window,
        // if it is still there then, hands it on.
        runInBackground([name = std::move(name), text = event.toICalendar(uid, std::time(nullptr)),
                         over = std::make_shared<FailureNotice>(parent.get())]() mutable {
            auto written = PrivateTempDir::write(name, text);
            postToMain([written = std::move(written), over = std::move(over)] {
                GObjectPtr<GtkWindow> parent;
                if (!over->still(parent))
                    return;
                if (written.error.empty()) {
                    Launch::start(parent.get(), written.path);
                    return;
                }
                // GLib's own text names the file's path and is in English.
                const auto reason = written.errorDomain
                                        ? FailureReason::of(written.errorDomain, written.errorCode)
                                        : std::string(FailureReason::kNoSafePlace);
                Notice::present(parent.get(), kNotWritten, kReason + reason);
            });
        });
    }

  private:
    // The most of a page's text a field shows.
    static constexpr size_t kMaxFieldCharacters = 1000;
    static constexpr size_t kMaxNotesCharacters = 20000;

    static std::string kept(std::string now, const std::string& shown, const std::string& whole) {
        return now == shown ? whole : now;
    }

    // A row is no stop of its own for Tab: the control in it is.
    static GtkWidget* actionRow(AdwPreferencesGroup* group, const char* title, GtkWidget* suffix) {
        auto* row = adw_action_row_new();
        adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title);
        adw_action_row_add_suffix(ADW_ACTION_ROW(row), suffix);
        gtk_widget_set_focusable(row, FALSE);
        adw_preferences_group_add(group, row);
        return row;
    }

    // A text field at the end of a row, where a screen reader hears it
    // take the keyboard. An entry row says nothing of it on GTK 4.8: its
    // text widget has no role and stays out of the accessible tree, and the
    // row does not pass on that widget's focus as an entry does.
    static GtkWidget* entryRow(AdwPreferencesGroup* group, const char* title,
                               const std::string& value) {
        auto* entry = gtk_entry_new();
        gtk_editable_set_text(GTK_EDITABLE(entry), value.c_str());
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_widget_set_hexpand(entry, TRUE);
        gtk_widget_set_valign(entry, GTK_ALIGN_CENTER);
        AccessibleNames::name(entry, title);
        actionRow(group, title, entry);
        return entry;
    }

    Moment moment(AdwPreferencesGroup* group, const std::string& which, const EventTime& shown) {
        Moment m;
        m.date = std::make_unique<DatePicker>(which + "日期", shown, [this] { check(); });
        actionRow(group, (which + "日期").c_str(), m.date->button());
        const auto time = which + "时间";
        m.hour = clockSpin(23, shown.hour, time + "：时");
        m.minute = clockSpin(59, shown.minute, time + "：分");
        auto* clock = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
        gtk_widget_set_valign(clock, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(clock), m.hour);
        gtk_box_append(GTK_BOX(clock), gtk_label_new(":"));
        gtk_box_append(GTK_BOX(clock), m.minute);
        m.timeRow = actionRow(group, time.c_str(), clock);
        return m;
    }

    // The notes on the rows' own background, with room around the text.
    GtkWidget* notesField() {
        notes_ = gtk_text_view_new();
        auto* view = GTK_TEXT_VIEW(notes_);
        gtk_text_view_set_wrap_mode(view, GTK_WRAP_WORD_CHAR);
        // Tab moves on to the next control; a tab character is no note.
        gtk_text_view_set_accepts_tab(view, FALSE);
        gtk_text_view_set_left_margin(view, 12);
        gtk_text_view_set_right_margin(view, 12);
        gtk_text_view_set_top_margin(view, 10);
        gtk_text_view_set_bottom_margin(view, 10);
        AccessibleNames::name(notes_, "备注");
        gtk_widget_add_css_class(notes_, "korvel-notes");
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(view), shownNotes_.c_str(), -1);
        auto* scroller = gtk_scrolled_window_new();
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                       GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), notes_);
        gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), 88);
        gtk_widget_add_css_class(scroller, "card");
        gtk_widget_set_overflow(scroller, GTK_OVERFLOW_HIDDEN);
        return scroller;
    }

    CalendarEvent event_;
    FailureNotice over_;
    AdwMessageDialog* dialog_ = nullptr;
    GtkWidget *title_ = nullptr, *allDay_ = nullptr, *location_ = nullptr, *notes_ = nullptr,
              *hint_ = nullptr;
    Moment start_, end_;
    EventTime shownStart_, shownEnd_;
    std::string shownTitle_, shownLocation_, shownNotes_;
    std::vector<SignalConnection> signals_;
};

} // namespace

GtkWidget* CalendarEditor::present(GtkWindow* parent, const CalendarEvent& event) {
    installStyle(parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default());
    // A dialog to screen readers, which GTK would otherwise call a filler.
    auto* dialog = ADW_MESSAGE_DIALOG(
        g_object_new(ADW_TYPE_MESSAGE_DIALOG, "accessible-role", GTK_ACCESSIBLE_ROLE_DIALOG,
                     "transient-for", parent, "heading", kHeading, "body", kAbout, nullptr));
    AccessibleNames::describe(GTK_WIDGET(dialog), kAbout);
    adw_message_dialog_add_responses(dialog, "cancel", "取消", "add", "添加", nullptr);
    adw_message_dialog_set_response_appearance(dialog, "add", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(dialog, "add");
    adw_message_dialog_set_close_response(dialog, "cancel");
    auto form = std::make_shared<Form>(event, parent);
    adw_message_dialog_set_extra_child(dialog, form->build(dialog));
    AccessibleNames::tidy(GTK_WIDGET(dialog), kHeading, kAnswers);
    gtk_window_set_focus(GTK_WINDOW(dialog), form->first());
    // The dialog owns the form until it is finalized.
    connectSignalOwned<&Form::onResponse>(dialog, "response", form);
    gtk_window_present(GTK_WINDOW(dialog));
    return GTK_WIDGET(dialog);
}

} // namespace korvel
