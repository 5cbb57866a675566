// The calendar editor and the share sheet as a person at a keyboard meets
// them: real keys from the X server (xdotool), the event's file handed to a
// real handler registered in the private data home.

#include "services/CalendarEditor.h"
#include "TestSupport.h"
#include "Widgets.h"
#include "app/WindowSnapshot.h"
#include "platform/PrivateTempDir.h"
#include "services/EventTime.h"
#include "services/SaveCopy.h"
#include "services/ShareSheet.h"

#include <adwaita.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <gdk/x11/gdkx.h>

using namespace korvel;
using namespace korvel::test;
using std::chrono::milliseconds;

namespace {

// Sends real key presses to the calendar editor and the share sheet, and checks where the focus
// goes, what the form shows and what reaches the calendar application. SetUp registers a handler
// that writes the address it receives to record_, and handed() follows that address to the
// generated file. keys() and the lookups work on dialog_, so edit() or the test itself must set it
// first. Tests call controls by the words where() gives them, and named() finds widgets by the
// same words. Times are entered as local time and compared in the file as UTC.
double localSeconds(int year, int month, int day, int hour = 0, int minute = 0) {
    GDateTime* when = g_date_time_new_local(year, month, day, hour, minute, 0);
    const auto seconds = static_cast<double>(g_date_time_to_unix(when));
    g_date_time_unref(when);
    return seconds;
}

// The form iCalendar uses for UTC times: 0 gives "19700101T000000Z". The cast drops any fraction
// of a second.
std::string utc(double seconds) {
    GDateTime* when = g_date_time_new_from_unix_utc(static_cast<gint64>(seconds));
    auto text = takeString(g_date_time_format(when, "%Y%m%dT%H%M%SZ"));
    g_date_time_unref(when);
    return text;
}

// The search starts at the widget itself, so a row passed in finds itself. `T` must be the C type
// that belongs to `type`, since the cast is unchecked. A null widget gives null.
template <typename T> T* ancestor(GtkWidget* widget, GType type) {
    auto* found = widget ? gtk_widget_get_ancestor(widget, type) : nullptr;
    return found ? reinterpret_cast<T*>(found) : nullptr;
}

// What a person would call the focused control: the row's title, with the
// hour or the minute of a time row; a button's label.
std::string where(GtkWidget* focus) {
    if (!focus)
        return "(nothing)";
    // Tested before the row, because a time row holds two spin buttons and its title alone would
    // not tell them apart. The one with no sibling before it is the hour: "开始时间：时", then "开始时间：分".
    if (auto* spin = ancestor<GtkWidget>(focus, GTK_TYPE_SPIN_BUTTON)) {
        auto* row = ancestor<AdwPreferencesRow>(spin, ADW_TYPE_PREFERENCES_ROW);
        const bool first = gtk_widget_get_prev_sibling(spin) == nullptr;
        return std::string(row ? adw_preferences_row_get_title(row) : "?") +
               (first ? "：时" : "：分");
    }
    // An entry row's focus sits on the text widget inside it, so the name comes from the row
    // around it.
    if (auto* row = ancestor<AdwPreferencesRow>(focus, ADW_TYPE_PREFERENCES_ROW))
        return adw_preferences_row_get_title(row);
    if (GTK_IS_TEXT_VIEW(focus))
        return "备注";
    if (GTK_IS_BUTTON(focus) && gtk_button_get_label(GTK_BUTTON(focus)))
        return gtk_button_get_label(GTK_BUTTON(focus));
    if (GTK_IS_CALENDAR(focus))
        return "日历";
    // The type name lets a failed comparison still show what had the focus.
    return G_OBJECT_TYPE_NAME(focus);
}

// The widget of `type` under `widget` whose row (or button) is called `name`.
GtkWidget* named(GtkWidget* widget, GType type, const std::string& name) {
    // The type is needed as well as the name: a row, its menu button and the labels inside all
    // answer to "开始日期". The walk is depth first and tests a widget before its children, so the
    // outermost match on a path wins.
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && where(widget) == name)
        return widget;
    for (auto* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        if (auto* hit = named(child, type, name))
            return hit;
    return nullptr;
}

// What differs from `value` in `widget`'s accessible property; "" when nothing.
std::string mismatch(gpointer widget, GtkAccessibleProperty property, const char* value) {
    // GTK returns null on a match and otherwise an allocated text, which GCharPtr frees. The
    // expected value travels as a variadic argument, so this helper is only for properties that
    // hold a string, such as label and description.
    GCharPtr text(gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget), property, value));
    return text ? text.get() : "";
}

class CalendarEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A handler in the private data home that notes the address it got.
        const auto apps =
            takeString(g_build_filename(g_get_user_data_dir(), "applications", nullptr));
        g_mkdir_with_parents(apps.c_str(), 0700);
        // In an Exec line %% stands for one percent sign, so the shell sees printf %s. The "sh"
        // after the script fills $0, which makes the address from %u $1. The stream is a
        // temporary, so the file is written and closed when the statement ends, before GIO is
        // asked about it.
        std::ofstream(apps + "/korvel-test-keys-calendar.desktop")
            << "[Desktop Entry]\nType=Application\nName=calendar recorder\n"
            << "Exec=sh -c 'printf %%s \"$1\" > \"" << record_ << "\"' sh %u\n"
            << "MimeType=text/calendar;\nNoDisplay=true\n";
        std::ofstream(apps + "/mimeapps.list")
            << "[Default Applications]\ntext/calendar=korvel-test-keys-calendar.desktop\n";
        // A record left by an earlier test would satisfy handed() at once with the wrong file, and
        // would break the test that expects none.
        std::remove(record_.c_str());
        // GIO may notice the new files with a delay. Going on before the recorder is the default
        // could hand the event to no application, or to another one.
        ASSERT_TRUE(runUntil([] {
            auto app = GObjectPtr<GAppInfo>::adopt(
                g_app_info_get_default_for_type("text/calendar", FALSE));
            return app && g_strcmp0(g_app_info_get_id(app.get()),
                                    "korvel-test-keys-calendar.desktop") == 0;
        }));
        // The share sheet test depends on this narrow width: its Tab order is that of the stacked
        // answers.
        open(390, 844);
    }

    void TearDown() override {
        // A test that fails midway can leave several dialogs open, so this goes on until none is
        // found. They go before the window they belong to.
        while (auto* panel = findPanel())
            gtk_window_destroy(GTK_WINDOW(panel));
        if (window_)
            gtk_window_destroy(window_);
        window_ = nullptr;
        runFor(milliseconds(200));
    }

    void open(int width, int height) {
        if (window_)
            gtk_window_destroy(window_);
        window_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window_, width, height);
        gtk_window_present(window_);
        ASSERT_TRUE(runUntil([this] { return gtk_widget_get_mapped(GTK_WIDGET(window_)); }));
    }

    // The event of these tests: local times, so that the rows are known.
    static CalendarEvent exam() {
        CalendarEvent event;
        event.title = "期末考试";
        event.notes = "带上证件";
        event.location = "教学楼 A-101";
        // The tests count on these figures: 8 o'clock shows the leading zero, and the end's minute
        // 0 lets a single Down wrap round to 59.
        event.start = localSeconds(2026, 12, 16, 8, 30);
        event.end = localSeconds(2026, 12, 16, 10, 0);
        return event;
    }

    AdwMessageDialog* edit(const CalendarEvent& event) {
        auto* dialog = CalendarEditor::present(window_, event);
        dialog_ = dialog;
        EXPECT_TRUE(runUntil([dialog] { return gtk_widget_get_mapped(dialog); }));
        // A mapped dialog may still be settling, so a short pause comes before the first key.
        runFor(milliseconds(300));
        return ADW_MESSAGE_DIALOG(dialog);
    }

    // Keys pressed on the shown dialog, as xdotool names them.
    bool keys(std::vector<std::string> names) {
        // The X window id exists only under GDK's X11 backend, so these tests need an X display.
        auto* surface = gtk_native_get_surface(GTK_NATIVE(dialog_));
        const auto xid = std::to_string(gdk_x11_surface_get_xid(surface));
        // --sync returns only once the window has the focus; keys sent earlier could land in
        // another window.
        if (!xdotool({"windowfocus", "--sync", xid}))
            return false;
        runFor(milliseconds(150));
        // Each name is a separate xdotool run, and a combination such as "shift+Tab" counts as one
        // name. The pause lets the form react before the next key, since many keys act on the
        // focus left by the one before.
        for (auto& name : names) {
            if (!xdotool({"key", name}))
                return false;
            runFor(milliseconds(150));
        }
        return true;
    }

    std::string focused() const { return where(gtk_window_get_focus(GTK_WINDOW(dialog_))); }

    // Finds hidden rows too, as named() walks children whether or not they show. The all-day
    // checks need that to read a row's visibility.
    GtkWidget* row(const char* title) const {
        return named(dialog_, ADW_TYPE_PREFERENCES_ROW, title);
    }
    int spin(const char* name) const {
        auto* widget = named(dialog_, GTK_TYPE_SPIN_BUTTON, name);
        // -1 is no possible hour or minute, so a missing field cannot pass for a real value.
        return widget ? gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget)) : -1;
    }
    std::string dateShown(const char* title) const {
        auto* button = named(dialog_, GTK_TYPE_MENU_BUTTON, title);
        const char* label = button ? gtk_menu_button_get_label(GTK_MENU_BUTTON(button)) : nullptr;
        return label ? label : "";
    }

    // The calendar file handed to the handler.
    std::string handed() {
        std::string uri;
        // The handler is a separate process and writes its record some time after the dialog
        // closes, so the file is read again until it has content.
        if (!runUntil([&] { return !(uri = readFile(record_)).empty(); }))
            return "";
        const auto file = uri.starts_with("/")
                              ? uri
                              : takeString(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
        return readFile(file);
    }

    void screenshot(GtkWidget* window, const std::string& name) {
        const char* dir = g_getenv("KORVEL_SCREENSHOT_DIR");
        if (!dir)
            return;
        runFor(milliseconds(1000));
        bool saved = false;
        WindowSnapshot::save(window, nullptr, std::string(dir) + "/" + name + ".png",
                             [&saved](const std::string& error) {
                                 EXPECT_EQ(error, "");
                                 saved = true;
                             });
        ASSERT_TRUE(runUntil([&] { return saved; }));
    }

    const std::string record_ = std::string(g_get_user_data_dir()) + "/keys-calendar-record";
    GtkWindow* window_ = nullptr;
    // Nothing clears this pointer when the dialog closes. After a close, ask findPanel() instead,
    // and set it again before using the helpers above.
    GtkWidget* dialog_ = nullptr;
};

TEST_F(CalendarEditorTest, TabWalksTheFormInOrderAndStaysInside) {
    edit(exam());
    EXPECT_EQ(focused(), "标题");
    const char* order[] = {"全天",     "开始日期",     "开始时间：时", "开始时间：分",
                           "结束日期", "结束时间：时", "结束时间：分", "地点",
                           "备注",     "取消",         "添加",         "标题"};
    // Twelve stops, the last being the first field again, which shows that the focus goes round.
    // 备注 is among them, so Tab has to leave the text view and not type a tab into it.
    for (const char* next : order) {
        ASSERT_TRUE(keys({"Tab"}));
        EXPECT_EQ(focused(), next);
    }
    ASSERT_TRUE(keys({"shift+Tab"}));
    EXPECT_EQ(focused(), "添加");
    // The window under the editor never has the keyboard while it shows.
    EXPECT_FALSE(gtk_window_is_active(window_));
}

TEST_F(CalendarEditorTest, TypesATimeTogglesAllDayAndReturnAddsTheEvent) {
    edit(exam());
    // The times show two digits each.
    auto* hour = named(dialog_, GTK_TYPE_SPIN_BUTTON, "开始时间：时");
    ASSERT_TRUE(hour);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(hour)), "08");
    EXPECT_EQ(dateShown("开始日期"), "2026年12月16日");

    // Three Tabs lead from 标题 over 全天 and 开始日期 to the hour. The typed 9 replaces the 08 there, the
    // next Tab moves to the minutes, and two Ups take 30 to 32.
    ASSERT_TRUE(keys({"Tab", "Tab", "Tab", "9", "Tab", "Up", "Up"}));
    EXPECT_EQ(focused(), "开始时间：分");
    EXPECT_EQ(spin("开始时间：时"), 9);
    EXPECT_EQ(spin("开始时间：分"), 32);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(hour)), "09");
    // Minutes wrap around.
    ASSERT_TRUE(keys({"Tab", "Tab", "Tab", "Down"}));
    EXPECT_EQ(focused(), "结束时间：分");
    // One Down from 0. The hour does not follow: the file checked below ends at 10:59, not 9:59.
    EXPECT_EQ(spin("结束时间：分"), 59);

    // 全天 hides the time rows, and shows them again.
    ASSERT_TRUE(keys(
        {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space"}));
    // Six steps back from the end's minutes: its hour, its date, the start's minutes, hour and
    // date, then the switch, which the space turns on.
    EXPECT_EQ(focused(), "全天");
    // The switch slides before it turns.
    EXPECT_TRUE(runUntil([&] { return !gtk_widget_get_visible(row("开始时间")); }));
    EXPECT_FALSE(gtk_widget_get_visible(row("结束时间")));
    // It takes no key while it slides.
    auto* allDay = named(dialog_, GTK_TYPE_SWITCH, "全天");
    // GTK keeps a switch's state apart from its active flag, and the state follows when the slide
    // is over. A space sent before that would be lost.
    ASSERT_TRUE(runUntil([&] { return gtk_switch_get_state(GTK_SWITCH(allDay)); }));
    ASSERT_TRUE(keys({"space"}));
    EXPECT_TRUE(runUntil([&] { return gtk_widget_get_visible(row("开始时间")); }));
    EXPECT_TRUE(gtk_widget_get_visible(row("结束时间")));
    ASSERT_TRUE(runUntil([&] { return !gtk_switch_get_state(GTK_SWITCH(allDay)); }));

    // Return in a field adds the event as it now reads.
    ASSERT_TRUE(keys({"shift+Tab", "Return"}));
    // Shift+Tab went from 全天 back to 标题, and Return in that field gives the dialog's default
    // answer.
    EXPECT_TRUE(runUntil([] { return findPanel() == nullptr; }));
    const auto ics = handed();
    // The searches include the line end, so they also show that nothing follows the value on its
    // line.
    EXPECT_NE(ics.find("SUMMARY:期末考试\r\n"), std::string::npos) << ics;
    EXPECT_NE(ics.find("LOCATION:教学楼 A-101\r\n"), std::string::npos) << ics;
    EXPECT_NE(ics.find("DESCRIPTION:带上证件\r\n"), std::string::npos) << ics;
    EXPECT_NE(ics.find("DTSTART:" + utc(localSeconds(2026, 12, 16, 9, 32)) + "\r\n"),
              std::string::npos)
        << ics;
    EXPECT_NE(ics.find("DTEND:" + utc(localSeconds(2026, 12, 16, 10, 59)) + "\r\n"),
              std::string::npos)
        << ics;
}

TEST_F(CalendarEditorTest, ChoosesDatesInTheCalendarAndAddsAnAllDayEvent) {
    auto* editor = edit(exam());
    // All day, then the start two days later: the end is now before it.
    ASSERT_TRUE(keys({"Tab", "space"}));
    ASSERT_TRUE(runUntil([&] { return !gtk_widget_get_visible(row("开始时间")); }));
    ASSERT_TRUE(keys({"Tab", "Return"}));
    EXPECT_EQ(focused(), "开始日期");
    auto* popover = gtk_menu_button_get_popover(
        GTK_MENU_BUTTON(named(dialog_, GTK_TYPE_MENU_BUTTON, "开始日期")));
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(popover)); }));
    // Two days to the right, from the 16th to the 18th; Return takes the date and closes the
    // picker.
    ASSERT_TRUE(keys({"Right", "Right", "Return"}));
    EXPECT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(popover)); }));
    EXPECT_EQ(dateShown("开始日期"), "2026年12月18日");
    // The end still stands at 16 December, before the new start on the 18th, so adding is blocked
    // and the reason is shown in the dialog.
    EXPECT_FALSE(adw_message_dialog_get_response_enabled(editor, "add"));
    const auto texts = textsIn(dialog_);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "结束日期不能早于开始日期"), texts.end());
    // Return where the answer is not allowed adds nothing.
    ASSERT_TRUE(keys({"shift+Tab", "shift+Tab", "Return"}));
    EXPECT_EQ(focused(), "标题");
    EXPECT_NE(findPanel(), nullptr);

    // The end a month later, a week on.
    ASSERT_TRUE(keys({"Tab", "Tab", "Tab", "Return", "Page_Down", "Down", "Return"}));
    // With the time rows hidden, three Tabs from 标题 reach 结束日期. Page_Down goes from 16 December to
    // 16 January, Down a week on to the 23rd.
    EXPECT_EQ(dateShown("结束日期"), "2027年1月23日");
    EXPECT_TRUE(adw_message_dialog_get_response_enabled(editor, "add"));
    ASSERT_TRUE(keys({"Tab"}));
    EXPECT_EQ(focused(), "地点"); // past the hidden time rows
    ASSERT_TRUE(keys({"Return"}));
    const auto ics = handed();
    EXPECT_NE(ics.find("DTSTART;VALUE=DATE:20261218\r\n"), std::string::npos) << ics;
    // An all-day DTEND names the first day after the event, so an end of 23 January is written as
    // the 24th.
    EXPECT_NE(ics.find("DTEND;VALUE=DATE:20270124\r\n"), std::string::npos) << ics;
}

TEST_F(CalendarEditorTest, EscapeClosesThePickerThenCancels) {
    edit(exam());
    ASSERT_TRUE(keys({"Tab", "Tab", "Return"}));
    auto* popover = gtk_menu_button_get_popover(
        GTK_MENU_BUTTON(named(dialog_, GTK_TYPE_MENU_BUTTON, "开始日期")));
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(popover)); }));
    EXPECT_TRUE(gtk_widget_has_focus(gtk_popover_get_child(popover)));
    ASSERT_TRUE(keys({"Right", "Escape"}));
    EXPECT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(popover)); }));
    // The first Escape belongs to the picker alone; the editor stays open with the focus back on
    // the date's button, and only the second one cancels it.
    EXPECT_NE(findPanel(), nullptr);
    EXPECT_EQ(focused(), "开始日期");
    ASSERT_TRUE(keys({"Escape"}));
    EXPECT_TRUE(runUntil([] { return findPanel() == nullptr; }));
    // Leaves time for a handler started by mistake to write its record, since an immediate look
    // would find it empty either way.
    runFor(milliseconds(500));
    EXPECT_EQ(readFile(record_), "");
}

TEST_F(CalendarEditorTest, TheShareSheetStartsOnItsDefaultAndEscapeCancels) {
    const auto written = PrivateTempDir::write("按键.ics", "BEGIN:VCALENDAR\r\n");
    ASSERT_EQ(written.error, "");
    dialog_ = ShareSheet::present(window_, written.path);
    ASSERT_TRUE(runUntil([this] { return gtk_widget_get_mapped(dialog_); }));
    runFor(milliseconds(300));
    EXPECT_EQ(focused(), "用其他应用打开");
    // Top to bottom as the narrow sheet stacks its answers, then round.
    for (const char* next : {"另存为…", "取消", "用其他应用打开"}) {
        ASSERT_TRUE(keys({"Tab"}));
        EXPECT_EQ(focused(), next);
    }
    ASSERT_TRUE(keys({"Escape"}));
    EXPECT_TRUE(runUntil([] { return findPanel() == nullptr; }));

    // Return picks an application.
    dialog_ = ShareSheet::present(window_, written.path);
    ASSERT_TRUE(runUntil([this] { return gtk_widget_get_mapped(dialog_); }));
    runFor(milliseconds(300));
    ASSERT_TRUE(keys({"Return"}));
    GtkWindow* chooser = nullptr;
    EXPECT_TRUE(runUntil([&] { return (chooser = findWindow(GTK_TYPE_APP_CHOOSER_DIALOG)); }));
    // TearDown looks for message dialogs and window_ only, so the chooser has to be closed here.
    if (chooser)
        gtk_window_destroy(chooser);
}

// A copy asked for without a window (a sheet that was a window of its own)
// that fails is still told, as a window of its own.
TEST_F(CalendarEditorTest, ACopyThatFailsWithoutAWindowIsTold) {
    const auto gone = PrivateTempDir::write("已删除.ics", "BEGIN:VCALENDAR\r\n");
    ASSERT_EQ(gone.error, "");
    // Taking the source away after it was written lets the dialog open as usual and makes the
    // copying itself fail.
    std::remove(gone.path.c_str());
    SaveCopy::offer(nullptr, gone.path);
    GtkWindow* saver = nullptr;
    ASSERT_TRUE(runUntil([&] { return (saver = findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
    // The dialog reads its first folder after it shows: point it again
    // until it names a file in a folder that is there.
    auto folder = GObjectPtr<GFile>::adopt(g_file_new_for_path(g_get_user_data_dir()));
    ASSERT_TRUE(runUntil([&] {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(saver), folder.get(), nullptr);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(saver), "副本.ics");
        runFor(milliseconds(300));
        // Each pass gets a new reference to the file, which the adopting pointer releases; only
        // whether there was one matters here.
        return static_cast<bool>(
            GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(saver))));
    }));
    gtk_dialog_response(GTK_DIALOG(saver), GTK_RESPONSE_ACCEPT);
    AdwMessageDialog* failed = nullptr;
    ASSERT_TRUE(runUntil([&] { return (failed = findPanel()) != nullptr; }));
    EXPECT_STREQ(adw_message_dialog_get_heading(failed), "文件没存成");
    EXPECT_STREQ(adw_message_dialog_get_body(failed), "原因：文件或文件夹已经不在了");
    // With no window to belong to, the message must stand alone and not hang on the file dialog
    // that is going away.
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(failed)), nullptr);
    ASSERT_TRUE(click(failed, "关闭"));
    EXPECT_TRUE(runUntil([] { return !findPanel() && !findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG); }));
}

TEST_F(CalendarEditorTest, EveryControlHasANameAndTheDialogsTheirRole) {
    auto* editor = edit(exam());
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(editor)),
              GTK_ACCESSIBLE_ROLE_DIALOG);
    EXPECT_EQ(mismatch(editor, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                       "核对日程后点“添加”，它会交给你的日历应用。"),
              "");
    // `type` and `where` find the widget by its row, while `name` is what assistive technology is
    // told. A control can therefore be found here and still fail for lacking a label of its own.
    const struct {
        GType type;
        const char* where;
        const char* name;
    } controls[] = {
        {GTK_TYPE_TEXT, "标题", "标题"},
        {GTK_TYPE_SWITCH, "全天", "全天"},
        {GTK_TYPE_MENU_BUTTON, "开始日期", "开始日期"},
        {GTK_TYPE_SPIN_BUTTON, "开始时间：时", "开始时间：时"},
        {GTK_TYPE_SPIN_BUTTON, "开始时间：分", "开始时间：分"},
        {GTK_TYPE_MENU_BUTTON, "结束日期", "结束日期"},
        {GTK_TYPE_SPIN_BUTTON, "结束时间：时", "结束时间：时"},
        {GTK_TYPE_SPIN_BUTTON, "结束时间：分", "结束时间：分"},
        {GTK_TYPE_TEXT, "地点", "地点"},
        {GTK_TYPE_TEXT_VIEW, "备注", "备注"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.where);
        auto* widget = named(dialog_, c.type, c.where);
        ASSERT_TRUE(widget);
        EXPECT_EQ(mismatch(widget, GTK_ACCESSIBLE_PROPERTY_LABEL, c.name), "");
    }
    auto* date = named(dialog_, GTK_TYPE_MENU_BUTTON, "开始日期");
    // The button's accessible label is the row's title, so the chosen date has to be told through
    // the description.
    EXPECT_EQ(mismatch(date, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "2026年12月16日"), "");
    // The date picker's calendar too.
    auto* calendar = gtk_popover_get_child(gtk_menu_button_get_popover(GTK_MENU_BUTTON(date)));
    // The calendar is reachable through its popover although the picker was never opened.
    EXPECT_EQ(mismatch(calendar, GTK_ACCESSIBLE_PROPERTY_LABEL, "选择开始日期"), "");

    const auto written = PrivateTempDir::write("名称.ics", "BEGIN:VCALENDAR\r\n");
    auto* sheet = ShareSheet::present(window_, written.path);
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(sheet)),
              GTK_ACCESSIBLE_ROLE_DIALOG);
    EXPECT_EQ(mismatch(sheet, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                       "用其他应用打开这个文件，或者另存一份。"),
              "");
    gtk_window_destroy(GTK_WINDOW(sheet));
}

// Pictures to look at, not to compare: both sizes, light and dark.
TEST_F(CalendarEditorTest, Pictures) {
    if (!g_getenv("KORVEL_SCREENSHOT_DIR"))
        GTEST_SKIP() << "KORVEL_SCREENSHOT_DIR is not set";
    const auto written = PrivateTempDir::write("期末安排.ics", "BEGIN:VCALENDAR\r\n");
    auto* style = adw_style_manager_get_default();
    for (const auto scheme : {ADW_COLOR_SCHEME_FORCE_LIGHT, ADW_COLOR_SCHEME_FORCE_DARK}) {
        adw_style_manager_set_color_scheme(style, scheme);
        const std::string shade = scheme == ADW_COLOR_SCHEME_FORCE_DARK ? "dark" : "light";
        // Four pictures for each size and scheme, sixteen in all. open() replaces the window of
        // the pass before.
        for (const auto& [width, height] : {std::pair(390, 844), std::pair(1280, 800)}) {
            const auto size = std::to_string(width) + "x" + std::to_string(height);
            open(width, height);
            edit(exam());
            screenshot(dialog_, "editor-" + size + "-" + shade);
            ASSERT_TRUE(keys({"Tab", "Tab", "Return"}));
            auto* date = named(dialog_, GTK_TYPE_MENU_BUTTON, "开始日期");
            screenshot(GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(date))),
                       "editor-date-" + size + "-" + shade);
            // Escape closes the picker with the focus on its button, shift+Tab steps back to 全天
            // and the space turns it on. The second that screenshot() waits covers the slide of
            // the switch.
            ASSERT_TRUE(keys({"Escape", "shift+Tab", "space"}));
            screenshot(dialog_, "editor-allday-" + size + "-" + shade);
            gtk_window_destroy(GTK_WINDOW(dialog_));
            dialog_ = ShareSheet::present(window_, written.path);
            runUntil([this] { return gtk_widget_get_mapped(dialog_); });
            screenshot(dialog_, "share-" + size + "-" + shade);
            gtk_window_destroy(GTK_WINDOW(dialog_));
        }
    }
    // The style manager is shared by the whole process, so a forced scheme would carry over into
    // later tests.
    adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_DEFAULT);
}

} // namespace
