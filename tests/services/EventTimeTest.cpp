// The editor's rows: local dates and times to the minute, and the event's
// start and end from them; the reasons a failure is told in.

#include "services/EventTime.h"
#include "services/CalendarEvent.h"
#include "services/FailureReason.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <limits>

using namespace korvel;

namespace {

// Expected values go through the machine's own zone, as the tested code does, so the tests hold
// wherever they run. The date must exist: GLib returns null for one that doesn't.
double localSeconds(int year, int month, int day, int hour = 0, int minute = 0) {
    GDateTime* when = g_date_time_new_local(year, month, day, hour, minute, 0);
    const auto seconds = static_cast<double>(g_date_time_to_unix(when));
    g_date_time_unref(when);
    return seconds;
}

} // namespace

TEST(EventTime, ReadsAndMakesLocalTimesToTheMinute) {
    const auto at = localSeconds(2026, 12, 16, 8, 5);
    // Seconds are cut off, not rounded: 59.9 seconds past 08:05 is still 08:05, and turning that
    // back gives the exact start of the minute.
    EXPECT_EQ(EventTime::local(at + 59.9), (EventTime{2026, 12, 16, 8, 5}));
    EXPECT_EQ((EventTime{2026, 12, 16, 8, 5}.seconds()), at);
    EXPECT_EQ((EventTime{2026, 12, 16, 8, 5}.dateText()), "2026年12月16日");
    EXPECT_EQ((EventTime{2026, 1, 2}.dateText()), "2026年1月2日");
    // One field is out of range in each: a day February lacks, months 13 and 0, hour 24, minute
    // 60, and years outside 1 to 9999. They must give no time instead of rolling over into a
    // neighbouring date.
    const EventTime none[] = {{2026, 2, 30},       {2026, 13, 1}, {2026, 0, 1}, {2026, 1, 1, 24, 0},
                              {2026, 1, 1, 0, 60}, {0, 1, 1},     {10000, 1, 1}};
    for (const auto& t : none)
        EXPECT_EQ(t.seconds(), std::nullopt) << t.year << "-" << t.month << "-" << t.day;
    // Infinity has no calendar date, so the conversion reports nothing.
    EXPECT_EQ(EventTime::local(std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(EventTime, ShowsAnAllDayEventsLastDayInTheEndRow) {
    const auto start = localSeconds(2026, 12, 16, 8, 5);
    // Only an all-day end at exactly midnight is moved. The 18th at 00:00 shows as the 17th when
    // all day and as the 18th when timed, while 10:05 stays put in both cases.
    const struct {
        double end;
        bool allDay;
        EventTime shownEnd;
    } cases[] = {
        {localSeconds(2026, 12, 16, 10, 5), false, {2026, 12, 16, 10, 5}},
        {localSeconds(2026, 12, 16, 10, 5), true, {2026, 12, 16, 10, 5}},
        // Midnight ends the day before: the row holds that day.
        {localSeconds(2026, 12, 18), true, {2026, 12, 17, 0, 0}},
        {localSeconds(2026, 12, 18), false, {2026, 12, 18, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto [first, last] = EventTime::rows(start, c.end, c.allDay);
        // The start row is the same whatever the end and the all-day flag are.
        EXPECT_EQ(first, (EventTime{2026, 12, 16, 8, 5}));
        EXPECT_EQ(last, c.shownEnd) << c.end << (c.allDay ? " all day" : "");
    }
}

TEST(EventTime, GivesTheSpanOnlyWhenTheEndIsAfterTheStart) {
    using Span = std::optional<std::pair<double, double>>;
    // For whole days span undoes the shift that rows makes: a last day of the 18th gives an end at
    // midnight of the 19th, so the 16th to the 18th is three days. Equal days are therefore valid
    // when all day, while equal minutes are refused when timed.
    const EventTime morning{2026, 12, 16, 8, 0};
    const struct {
        const char* what;
        EventTime start, end;
        bool allDay;
        // A missing span means that the rows cannot be used. The timed row on 9999-12-31 is
        // refused although both its times exist, so the limit lies before the end of that year.
        Span span;
    } cases[] = {
        {"two hours",
         morning,
         {2026, 12, 16, 10, 0},
         false,
         std::pair(localSeconds(2026, 12, 16, 8), localSeconds(2026, 12, 16, 10))},
        {"the same minute", morning, morning, false, std::nullopt},
        {"earlier", morning, {2026, 12, 16, 7, 59}, false, std::nullopt},
        {"the next day",
         {2026, 12, 16, 23, 30},
         {2026, 12, 17, 0, 30},
         false,
         std::pair(localSeconds(2026, 12, 16, 23, 30), localSeconds(2026, 12, 17, 0, 30))},
        // Whole days from midnight to the midnight after the last one; the
        // times are not looked at.
        {"one whole day",
         morning,
         {2026, 12, 16, 7, 0},
         true,
         std::pair(localSeconds(2026, 12, 16), localSeconds(2026, 12, 17))},
        {"three whole days",
         morning,
         {2026, 12, 18, 0, 0},
         true,
         std::pair(localSeconds(2026, 12, 16), localSeconds(2026, 12, 19))},
        {"the day before", morning, {2026, 12, 15, 23, 0}, true, std::nullopt},
        {"no such day", morning, {2026, 2, 30, 10, 0}, false, std::nullopt},
        {"past what a calendar holds",
         {9999, 12, 31, 0, 0},
         {9999, 12, 31, 1, 0},
         false,
         std::nullopt},
        {"the last day a calendar holds",
         {9999, 12, 31, 0, 0},
         {9999, 12, 31, 0, 0},
         true,
         std::nullopt},
    };
    // The comparison is exact; whole seconds of this size fit a double without loss.
    for (const auto& c : cases)
        EXPECT_EQ(EventTime::span(c.start, c.end, c.allDay), c.span) << c.what;
}

TEST(FailureReason, TellsTheReasonInTheShellsWords) {
    // GIO and GLib's file functions number their errors separately, so one cause comes in under
    // two domains and must lead to the same words: a full disk is G_IO_ERROR_NO_SPACE or
    // G_FILE_ERROR_NOSPC. Codes without a sentence of their own, and unknown domains, get the
    // general one at the end.
    const struct {
        GQuark domain;
        int code;
        const char* reason;
    } cases[] = {
        {G_IO_ERROR, G_IO_ERROR_NO_SPACE, "磁盘空间不足"},
        {G_FILE_ERROR, G_FILE_ERROR_NOSPC, "磁盘空间不足"},
        {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "没有权限"},
        {G_FILE_ERROR, G_FILE_ERROR_ACCES, "没有权限"},
        {G_FILE_ERROR, G_FILE_ERROR_PERM, "没有权限"},
        {G_IO_ERROR, G_IO_ERROR_READ_ONLY, "那里只能读，不能写"},
        {G_FILE_ERROR, G_FILE_ERROR_ROFS, "那里只能读，不能写"},
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "文件或文件夹已经不在了"},
        {G_FILE_ERROR, G_FILE_ERROR_NOENT, "文件或文件夹已经不在了"},
        {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "系统不支持这样做"},
        {G_IO_ERROR, G_IO_ERROR_IS_DIRECTORY, "那里有一个同名的文件夹"},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, "操作被取消了"},
        {G_FILE_ERROR, G_FILE_ERROR_IO, "读写磁盘出错"},
        {G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT, "找不到应用的程序"},
        {G_SPAWN_ERROR, G_SPAWN_ERROR_FAILED, "应用没能启动"},
        {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, "应用没有回应"},
        {G_IO_ERROR, G_IO_ERROR_DBUS_ERROR, "应用没有回应"},
        {G_IO_ERROR, G_IO_ERROR_FAILED, "系统没有说明原因"},
        {G_FILE_ERROR, G_FILE_ERROR_FAILED, "系统没有说明原因"},
        {g_quark_from_static_string("elsewhere"), 1, "系统没有说明原因"},
    };
    // Only the domain and the code are passed, so the library's own message cannot slip into what
    // the user reads. The domain is printed on failure because a code means nothing without it.
    for (const auto& c : cases)
        EXPECT_EQ(FailureReason::of(c.domain, c.code), c.reason)
            << g_quark_to_string(c.domain) << " " << c.code;
}
