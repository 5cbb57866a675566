#pragma once

#include <optional>
#include <string>
#include <utility>

namespace korvel {

// A local date and time to the minute, as the calendar editor's rows show
// it: a date picked from a calendar, an hour and a minute.
struct EventTime {
    int year = 1970;
    int month = 1; // 1 to 12
    int day = 1;   // 1 to 31
    int hour = 0;
    int minute = 0;

    bool operator==(const EventTime&) const = default;

    // The local date and time of an instant (seconds since the epoch).
    static std::optional<EventTime> local(double seconds);

    // What the rows show for an event: for an all-day one the end row holds
    // the last day the event covers (an end at midnight covers the day
    // before), at the end's time of day.
    static std::pair<EventTime, EventTime> rows(double start, double end, bool allDay);

    // The instant, or nothing when there is no such local time.
    std::optional<double> seconds() const;

    // The event's start and end from the rows, or nothing when the end is
    // not after the start or either is past what a calendar holds. An
    // all-day event runs from the start day's midnight to the midnight
    // after the end day, which may be the start day itself.
    static std::optional<std::pair<double, double>> span(const EventTime& start,
                                                         const EventTime& end, bool allDay);

    // "2026年12月16日".
    std::string dateText() const;
};

} // namespace korvel
