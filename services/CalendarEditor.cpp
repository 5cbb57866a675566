#include "services/CalendarEditor.h"

#include "platform/GObjectPtr.h"
#include "platform/PrivateTempDir.h"
#include "platform/Signal.h"

#include <adwaita.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace korvel {
namespace {

struct DateTimeUnref {
    void operator()(GDateTime* d) const { g_date_time_unref(d); }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeUnref>;

void openWithSystem(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

// The dialog's fields and what "添加" does with them; owned by the dialog.
class Form {
  public:
    Form(CalendarEvent event, CalendarEditor::Open open)
        : event_(std::move(event)), open_(std::move(open)) {}

    GtkWidget* build(AdwMessageDialog* dialog) {
        dialog_ = dialog;
        auto* grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
        title_ = entry(grid, 0, "标题", event_.title);
        allDay_ = gtk_switch_new();
        gtk_switch_set_active(GTK_SWITCH(allDay_), event_.allDay);
        gtk_widget_set_halign(allDay_, GTK_ALIGN_START);
        row(grid, 1, "全天", allDay_);
        start_ = entry(grid, 2, "开始", CalendarEditor::localText(event_.start));
        end_ = entry(grid, 3, "结束", CalendarEditor::localText(event_.end));
        location_ = entry(grid, 4, "地点", event_.location.value_or(""));
        notes_ = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(notes_), GTK_WRAP_WORD_CHAR);
        gtk_widget_add_css_class(notes_, "korvel-notes");
        if (event_.notes)
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(notes_)),
                                     event_.notes->c_str(), -1);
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
        if (g_strcmp0(response, "add") != 0)
            return;
        CalendarEvent event = event_;
        event.title = gtk_editable_get_text(GTK_EDITABLE(title_));
        event.allDay = gtk_switch_get_active(GTK_SWITCH(allDay_));
        // The fields show minutes; a time the user left alone keeps its seconds.
        event.start = edited(start_, event_.start);
        event.end = edited(end_, event_.end);
        const std::string location = gtk_editable_get_text(GTK_EDITABLE(location_));
        event.location = location.empty() ? std::nullopt : std::optional(location);
        GtkTextIter from, to;
        auto* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(notes_));
        gtk_text_buffer_get_bounds(buffer, &from, &to);
        const auto notes = takeString(gtk_text_buffer_get_text(buffer, &from, &to, FALSE));
        event.notes = notes.empty() ? std::nullopt : std::optional(notes);

        const auto uid = takeString(g_uuid_string_random()) + "@korvel";
        const auto name = "event-" + uid.substr(0, 8) + ".ics";
        const auto written =
            PrivateTempDir::write(name, event.toICalendar(uid, std::time(nullptr)));
        if (!written.error.empty()) {
            g_warning("calendar file not written: %s", written.error.c_str());
            return;
        }
        const auto uri = takeString(g_filename_to_uri(written.path.c_str(), nullptr, nullptr));
        (open_ ? open_ : openWithSystem)(uri);
    }

  private:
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
    CalendarEditor::Open open_;
    AdwMessageDialog* dialog_ = nullptr;
    GtkWidget *title_ = nullptr, *allDay_ = nullptr, *start_ = nullptr, *end_ = nullptr,
              *location_ = nullptr, *notes_ = nullptr;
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

GtkWidget* CalendarEditor::present(GtkWindow* parent, const CalendarEvent& event, Open open) {
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent, "添加到日历", nullptr));
    adw_message_dialog_add_responses(dialog, "cancel", "取消", "add", "添加", nullptr);
    adw_message_dialog_set_response_appearance(dialog, "add", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(dialog, "add");
    adw_message_dialog_set_close_response(dialog, "cancel");
    auto form = std::make_shared<Form>(event, std::move(open));
    adw_message_dialog_set_extra_child(dialog, form->build(dialog));
    form->check();
    // The dialog owns the form until it is finalized.
    connectSignalOwned<&Form::onResponse>(dialog, "response", form);
    gtk_window_present(GTK_WINDOW(dialog));
    return GTK_WIDGET(dialog);
}

} // namespace korvel
