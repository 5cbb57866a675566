// The calendar event from the page's texts, and its file read back by a
// real iCalendar parser.

#include "services/CalendarEvent.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace korvel;

// Stricter than strtod, which would skip the blank in " 5", stop early in "5ms" and read "0x10" as
// 16. Here such texts give no value at all.
TEST(CalendarEvent, ConvertsTheWholeTextOrNothing) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1700000000000", 1700000000000.0},
        {"+5", 5.0},
        {"-5", -5.0},
        {"1.5e3", 1500.0},
        {"", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5ms", std::nullopt},
        {"abc", std::nullopt},
        {"+", std::nullopt},
        {"+-5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        // Optionals are compared, so a refused text cannot pass for a 0.
        EXPECT_EQ(CalendarEvent::number(c.text), c.value) << c.text;
    }
}

TEST(CalendarEvent, TakesTheBeginAndTheEndRules) {
    const double begin = 1'700'000'000'000;
    // The page gives milliseconds and the event keeps seconds: 1700001800000 less the begin is
    // 1800000 ms, so 1800. An end that is missing, unreadable, not finite or not after the begin
    // is replaced by begin plus 7200, two hours.
    const struct {
        const char* end;
        double seconds; // length of the event
    } ends[] = {
        {"", 7200},
        {"abc", 7200},
        {"1700000000000", 7200}, // equal to the begin
        {"1699999000000", 7200}, // before it
        {"1700001800000", 1800}, // 30 minutes later
        {"nan", 7200},
        {"inf", 7200},
    };
    for (const auto& e : ends) {
        const auto event = CalendarEvent::fromPage("t", "", "", "1700000000000", e.end, "1");
        ASSERT_TRUE(event) << e.end;
        EXPECT_EQ(event->start, begin / 1000);
        EXPECT_EQ(event->end - event->start, e.seconds) << e.end;
    }
    // The last begin whose local dates all fall in the year 9999, in any zone.
    EXPECT_TRUE(CalendarEvent::fromPage("t", "", "", "253402120799000", "", "1"));
    // An end too far off is replaced as well: the begin is 253402000000 s, and the result is that
    // plus 7200, not the end the page asked for.
    EXPECT_EQ(CalendarEvent::fromPage("t", "", "", "253402000000000", "253402300799000", "1")->end,
              253402007200.0);
    // Unlike a bad end, a bad begin has no substitute and yields no event. The last value is just
    // one second past the latest begin accepted above.
    for (const char* noBegin :
         {"0", "", "abc", "-1", "nan", "inf", "1e300", " 1700000000000", "253402120800000"})
        EXPECT_FALSE(CalendarEvent::fromPage("t", "", "", noBegin, "", "0")) << noBegin;

    // One millisecond is enough for a begin, and an empty title is accepted. Only "1" was seen to
    // mean all day; "true" does not. Empty notes and location become absent values, which the file
    // writer relies on to leave their lines out.
    const auto event = CalendarEvent::fromPage("", "", "", "1", "", "true");
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->allDay);
    EXPECT_FALSE(event->notes);
    EXPECT_FALSE(event->location);
    EXPECT_TRUE(CalendarEvent::fromPage("", "d", "l", "1", "", "1")->allDay);
}

namespace {

// Lets unique_ptr own a parsed calendar. Freeing the root frees its children too, so the event
// pointers taken from it below are borrowed and must not be freed.
struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

} // namespace

TEST(CalendarEvent, WritesAFileThatAnICalendarParserReadsBack) {
    // All-day dates depend on the local zone, so it is fixed here; tzset makes the C library take
    // up the new value.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    // The semicolon, comma and backslashes have to be escaped in iCalendar text. The notes add a
    // line break and enough characters to force folding, with multi-byte ones that a fold must not
    // split.
    const std::string title = "期末考试; 数据库, \\原理\\";
    const std::string notes =
        "第一行\n第二行 " + std::string(120, 'x') + " 中文中文中文中文中文中文中文";
    auto event = CalendarEvent::fromPage(title, notes, "教学楼 A-101", "1700000000000",
                                         "1700005400000", "0");
    ASSERT_TRUE(event);
    const auto text = event->toICalendar("uid-1@korvel", 1700000000);
    // A content line may hold 75 bytes without its CRLF; next - at leaves the CRLF out, and the
    // step of 2 jumps over it.
    for (size_t at = 0, next; (next = text.find("\r\n", at)) != std::string::npos; at = next + 2)
        EXPECT_LE(next - at, 75u) << text.substr(at, next - at);

    std::unique_ptr<icalcomponent, ComponentFree> calendar(icalparser_parse_string(text.c_str()));
    ASSERT_TRUE(calendar);
    // libical keeps going after a bad line and records an error in the tree, so a non-null result
    // alone would prove too little.
    EXPECT_EQ(icalcomponent_count_errors(calendar.get()), 0);
    icalcomponent* vevent =
        icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
    ASSERT_TRUE(vevent);
    EXPECT_STREQ(icalcomponent_get_uid(vevent), "uid-1@korvel");
    EXPECT_EQ(icalcomponent_get_summary(vevent), title);
    EXPECT_EQ(icalcomponent_get_description(vevent), notes);
    EXPECT_STREQ(icalcomponent_get_location(vevent), "教学楼 A-101");
    // icaltime_as_timet does no zone conversion, so these match only if the file's times are in
    // UTC.
    EXPECT_EQ(icaltime_as_timet(icalcomponent_get_dtstart(vevent)), 1700000000);
    EXPECT_EQ(icaltime_as_timet(icalcomponent_get_dtend(vevent)), 1700005400);

    // All day: local dates (Shanghai), the end exclusive. 1700000000 is
    // 2023-11-15 06:13 there; two hours later is the same day.
    event->allDay = true;
    std::unique_ptr<icalcomponent, ComponentFree> days(
        icalparser_parse_string(event->toICalendar("uid-2", 1700000000).c_str()));
    ASSERT_TRUE(days);
    icalcomponent* day = icalcomponent_get_first_component(days.get(), ICAL_VEVENT_COMPONENT);
    const auto start = icalcomponent_get_dtstart(day);
    const auto end = icalcomponent_get_dtend(day);
    EXPECT_TRUE(start.is_date);
    // Packs the date into one number: 2023 * 10000 + 11 * 100 + 15 is 20231115.
    EXPECT_EQ(start.year * 10000 + start.month * 100 + start.day, 20231115);
    EXPECT_EQ(end.year * 10000 + end.month * 100 + end.day, 20231116);
    // No description or location when the page gave none.
    auto bare = CalendarEvent::fromPage("t", "", "", "1700000000000", "", "0");
    EXPECT_EQ(bare->toICalendar("u", 0).find("DESCRIPTION"), std::string::npos);
    EXPECT_EQ(bare->toICalendar("u", 0).find("LOCATION"), std::string::npos);
}
