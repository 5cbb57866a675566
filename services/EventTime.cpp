/*
 * Converts between instants and the local dates and times of the editor's rows. Going out, an
 * all-day event's exclusive end becomes its last covered day; coming back, that day becomes the
 * following midnight, so the two directions must change together. Rows are checked field by field
 * before GLib builds a time from them, and the resulting span is checked against the calendar's
 * bounds.
 */
#include "services/EventTime.h"

#include "platform/GObjectPtr.h"
#include "services/CalendarEvent.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace korvel {
namespace {

GDateTimePtr at(const EventTime& t) {
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 ||
        t.minute < 0 || t.minute > 59 || t.year < 1 || t.year > 9999)
        return nullptr;
    GDateTimePtr when(g_date_time_new_local(t.year, t.month, t.day, t.hour, t.minute, 0));
    // GLib takes no 31 February, but check what it made all the same.
    if (!when || g_date_time_get_day_of_month(when.get()) != t.day)
        return nullptr;
    return when;
}

// Both limits are inclusive, but an end equal to the start is refused.
bool held(double start, double end) {
    return start >= CalendarEvent::kEarliestStart && end <= CalendarEvent::kLatestEnd &&
           end > start;
}

} // namespace

std::optional<EventTime> EventTime::local(double seconds) {
    // Infinity and NaN have no integer value, so they must be refused before the cast.
    if (!std::isfinite(seconds))
        return std::nullopt;
    GDateTimePtr when(g_date_time_new_from_unix_local(static_cast<gint64>(std::floor(seconds))));
    if (!when)
        return std::nullopt;
    return EventTime{g_date_time_get_year(when.get()), g_date_time_get_month(when.get()),
                     g_date_time_get_day_of_month(when.get()), g_date_time_get_hour(when.get()),
                     g_date_time_get_minute(when.get())};
}

std::pair<EventTime, EventTime> EventTime::rows(double start, double end, bool allDay) {
    const auto first = local(start).value_or(EventTime{});
    auto last = local(end).value_or(first);
    if (allDay) {
        // Only the date is replaced. An event ending on the 17th at 00:00 shows the 16th at 00:00,
        // and span() turns that row back into midnight on the 17th.
        const auto day = local(std::max(start, end - 1)).value_or(first);
        last.year = day.year;
        last.month = day.month;
        last.day = day.day;
    }
    return {first, last};
}

std::optional<double> EventTime::seconds() const {
    const auto when = at(*this);
    if (!when)
        return std::nullopt;
    return static_cast<double>(g_date_time_to_unix(when.get()));
}

std::optional<std::pair<double, double>> EventTime::span(const EventTime& start,
                                                         const EventTime& end, bool allDay) {
    if (!allDay) {
        const auto from = start.seconds();
        const auto to = end.seconds();
        if (!from || !to || !held(*from, *to))
            return std::nullopt;
        return std::pair(*from, *to);
    }
    const auto first = at({start.year, start.month, start.day, 0, 0});
    const auto last = at({end.year, end.month, end.day, 0, 0});
    if (!first || !last)
        return std::nullopt;
    // Adds a calendar day, not 86400 seconds, because a day with a clock change can last 23 or 25
    // hours. The hours and minutes in the rows play no part here.
    GDateTimePtr after(g_date_time_add_days(last.get(), 1));
    if (!after)
        return std::nullopt;
    const auto from = static_cast<double>(g_date_time_to_unix(first.get()));
    const auto to = static_cast<double>(g_date_time_to_unix(after.get()));
    if (!held(from, to))
        return std::nullopt;
    return std::pair(from, to);
}

std::string EventTime::dateText() const {
    return std::to_string(year) + "年" + std::to_string(month) + "月" + std::to_string(day) + "日";
}

} // namespace korvel
