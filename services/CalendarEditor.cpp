#include "services/CalendarEditor.h"

#include "platform/Background.h"
#include "platform/GObjectPtr.h"
#include "platform/Post.h"
#include "platform/PrivateTempDir.h"
#include "platform/Signal.h"
#include "platform/Utf8.h"
#include "services/SaveCopy.h"

#include <adwaita.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace korvel {
namespace {

struct DateTimeUnref {
    void operator()(GDateTime* d) const { g_date_time_unref(d); }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeUnref>;

constexpr const char* kEventType = "text/calendar";

// What the user is told when the event does not reach a calendar.
constexpr const char* kNotWritten = "日历文件没写成";
constexpr const char* kNoApplication = "没有能打开日历文件的应用";
constexpr const char* kNotOpened = "日历应用没能打开";
constexpr const char* kReason = "原因：";
constexpr const char* kUnknownReason = "未知";
constexpr const char* kSaveHint = "日程已经写成日历文件，可以另存下来，再导入你用的日历。";
constexpr const char* kClose = "关闭";
constexpr const char* kSaveAs = "另存为…";

std::string because(const std::string& reason) {
    return kReason + (reason.empty() ? std::string(kUnknownReason) : reason);
}

// The window the editor and its messages show over, held weakly. Without
// one from the start they are windows of their own; once it has gone there
// is nobody left to tell.
class Over {
  public:
    explicit Over(GtkWindow* window) : weak_(window), none_(window == nullptr) {}

    // False when the window has gone; `window` stays null when there never
    // was one.
    bool still(GObjectPtr<GtkWindow>& window) const {
        window = weak_.lock();
        return window || none_;
    }

  private:
    GWeakPtr<GtkWindow> weak_;
    bool none_;
};

// A message about an event that did not reach a calendar; with the event's
// file, "另存为…" offers GTK's save dialog for it. Owned by the message.
class Notice {
  public:
    Notice(GtkWindow* parent, std::string file) : over_(parent), file_(std::move(file)) {}

    static void present(GtkWindow* parent, const char* heading, const std::string& body,
                        const std::string& file = {}) {
        auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent, heading, body.c_str()));
        adw_message_dialog_add_responses(dialog, "close", kClose, nullptr);
        if (!file.empty()) {
            adw_message_dialog_add_responses(dialog, "save", kSaveAs, nullptr);
            adw_message_dialog_set_response_appearance(dialog, "save", ADW_RESPONSE_SUGGESTED);
            adw_message_dialog_set_default_response(dialog, "save");
        }
        adw_message_dialog_set_close_response(dialog, "close");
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
    Over over_;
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
        if (self->over_.still(parent))
            Notice::present(parent.get(), kNotOpened,
                            because(error ? error->message : "") + "\n\n" + kSaveHint, self->path_);
    }

    Over over_;
    std::string path_;
};

// The dialog's fields and what "添加" does with them; owned by the dialog.
class Form {
  public:
    Form(CalendarEvent event, GtkWindow* parent) : event_(std::move(event)), over_(parent) {}

    GtkWidget* build(AdwMessageDialog* dialog) {
        dialog_ = dialog;
        auto* grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
        // The page's texts are shown bounded; a field the user leaves alone
        // keeps the whole text in the event.
        shownTitle_ = Utf8::excerpt(event_.title, kMaxFieldCharacters, kMaxFieldCharacters);
        shownLocation_ =
            Utf8::excerpt(event_.location.value_or(""), kMaxFieldCharacters, kMaxFieldCharacters);
        shownNotes_ =
            Utf8::excerpt(event_.notes.value_or(""), kMaxNotesCharacters, kMaxNotesCharacters);
        title_ = entry(grid, 0, "标题", shownTitle_);
        allDay_ = gtk_switch_new();
        gtk_switch_set_active(GTK_SWITCH(allDay_), event_.allDay);
        gtk_widget_set_halign(allDay_, GTK_ALIGN_START);
        row(grid, 1, "全天", allDay_);
        start_ = entry(grid, 2, "开始", CalendarEditor::localText(event_.start));
        end_ = entry(grid, 3, "结束", CalendarEditor::localText(event_.end));
        location_ = entry(grid, 4, "地点", shownLocation_);
        notes_ = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(notes_), GTK_WRAP_WORD_CHAR);
        gtk_widget_add_css_class(notes_, "korvel-notes");
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(notes_)),
                                 shownNotes_.c_str(), -1);
        auto* scroller = gtk_scrolled_window_new();
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), notes_);
        gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), 72);
        row(grid, 5, "备注", scroller);
        for (auto* field : {start_, end_})
            changed_.push_back(connectSignal<&Form::check>(field, "changed", this));
        return grid;
    }

    // "添加" only while both times read as times, the end after the start.
    void check() {
        const auto start =
            CalendarEditor::fromLocalText(gtk_editable_get_text(GTK_EDITABLE(start_)));
        const auto end = CalendarEditor::fromLocalText(gtk_editable_get_text(GTK_EDITABLE(end_)));
        const bool ok = start && end && *end > *start;
        for (auto* field : {start_, end_})
            ok ? gtk_widget_remove_css_class(field, "error")
               : gtk_widget_add_css_class(field, "error");
        adw_message_dialog_set_response_enabled(dialog_, "add", ok);
    }

    void onResponse(const char* response) {
        GObjectPtr<GtkWindow> parent;
        if (g_strcmp0(response, "add") != 0 || !over_.still(parent))
            return;
        CalendarEvent event = event_;
        event.title = kept(gtk_editable_get_text(GTK_EDITABLE(title_)), shownTitle_, event_.title);
        event.allDay = gtk_switch_get_active(GTK_SWITCH(allDay_));
        // The fields show minutes; a time the user left alone keeps its seconds.
        event.start = edited(start_, event_.start);
        event.end = edited(end_, event_.end);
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
                         over = std::make_shared<Over>(parent.get())]() mutable {
            auto written = PrivateTempDir::write(name, text);
            postToMain([written = std::move(written), over = std::move(over)] {
                GObjectPtr<GtkWindow> parent;
                if (!over->still(parent))
                    return;
                if (!written.error.empty())
                    Notice::present(parent.get(), kNotWritten, because(written.error));
                else
                    Launch::start(parent.get(), written.path);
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
    static double edited(GtkWidget* field, double original) {
        const std::string text = gtk_editable_get_text(GTK_EDITABLE(field));
        if (text == CalendarEditor::localText(original))
            return original;
        return CalendarEditor::fromLocalText(text).value_or(original);
    }
    static void row(GtkWidget* grid, int at, const char* label, GtkWidget* field) {
        auto* text = gtk_label_new(label);
        gtk_widget_set_halign(text, GTK_ALIGN_END);
        gtk_widget_add_css_class(text, "dim-label");
        gtk_grid_attach(GTK_GRID(grid), text, 0, at, 1, 1);
        gtk_widget_set_hexpand(field, TRUE);
        gtk_grid_attach(GTK_GRID(grid), field, 1, at, 1, 1);
    }
    static GtkWidget* entry(GtkWidget* grid, int at, const char* label, const std::string& value) {
        auto* field = gtk_entry_new();
        gtk_editable_set_text(GTK_EDITABLE(field), value.c_str());
        row(grid, at, label, field);
        return field;
    }

    CalendarEvent event_;
    Over over_;
    AdwMessageDialog* dialog_ = nullptr;
    GtkWidget *title_ = nullptr, *allDay_ = nullptr, *start_ = nullptr, *end_ = nullptr,
              *location_ = nullptr, *notes_ = nullptr;
    std::string shownTitle_, shownLocation_, shownNotes_;
    std::vector<SignalConnection> changed_;
};

} // namespace

std::string CalendarEditor::localText(double seconds) {
    DateTimePtr when(g_date_time_new_from_unix_local(static_cast<gint64>(std::floor(seconds))));
    return when ? takeString(g_date_time_format(when.get(), "%Y-%m-%d %H:%M")) : std::string();
}

std::optional<double> CalendarEditor::fromLocalText(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d %c", &year, &month, &day, &hour, &minute,
                    &rest) != 5)
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || year < 1 || year > 9999)
        return std::nullopt;
    DateTimePtr when(g_date_time_new_local(year, month, day, hour, minute, 0));
    if (!when || g_date_time_get_day_of_month(when.get()) != day)
        return std::nullopt;
    return static_cast<double>(g_date_time_to_unix(when.get()));
}

GtkWidget* CalendarEditor::present(GtkWindow* parent, const CalendarEvent& event) {
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent, "添加到日历", nullptr));
    adw_message_dialog_add_responses(dialog, "cancel", "取消", "add", "添加", nullptr);
    adw_message_dialog_set_response_appearance(dialog, "add", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(dialog, "add");
    adw_message_dialog_set_close_response(dialog, "cancel");
    auto form = std::make_shared<Form>(event, parent);
    adw_message_dialog_set_extra_child(dialog, form->build(dialog));
    form->check();
    // The dialog owns the form until it is finalized.
    connectSignalOwned<&Form::onResponse>(dialog, "response", form);
    gtk_window_present(GTK_WINDOW(dialog));
    return GTK_WIDGET(dialog);
}

} // namespace korvel
