#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// One event the page offers for the user's calendar, as the editor is
// pre-filled with it, and its RFC 5545 text once the user adds it.
struct CalendarEvent {
    std::string title;
    std::optional<std::string> notes;    // only when the page gave some
    std::optional<std::string> location; // likewise
    double start = 0;                    // seconds since the epoch
    double end = 0;                      // after start: two hours when the page gave no later end
    bool allDay = false;

    static constexpr const char* kNoStart = "fail: 没有开始时间";
    static constexpr double kDefaultSeconds = 7200;
    // Dates a calendar can hold end with the year 9999 (253402300799 is its
    // last second). The latest end is two days before that, and the
    // earliest start two days after the year 1 began, so that the event's
    // local dates (a zone may be 14 hours from UTC) and the day after an
    // all-day event's last one still fall within those years, and the file
    // has every date.
    static constexpr double kLatestEnd = 253402300799.0 - 2 * 86400;
    static constexpr double kEarliestStart = -62135596800.0 + 2 * 86400;

    // From the command's texts: begin and end in milliseconds since the
    // epoch, converted strictly (the whole text a number); all day exactly
    // when the flag is "1". Nothing when there is no usable begin.
    static std::optional<CalendarEvent> fromPage(std::string_view title, std::string_view desc,
                                                 std::string_view loc, std::string_view beginMs,
                                                 std::string_view endMs, std::string_view allDay);

    // The whole text as a number, or nothing: no blanks, nothing after it.
    static std::optional<double> number(std::string_view text);

    // A one-event calendar file: CRLF lines folded at 75 octets, texts
    // escaped, times in UTC, an all-day event as local dates with an
    // exclusive end.
    std::string toICalendar(std::string_view uid, std::time_t stamp) const;
};

} // namespace korvel
