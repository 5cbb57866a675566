/*
 * Turns the texts a page sends into a checked event, and an event into calendar text. Begin and
 * end are parsed, bounded, then scaled from milliseconds to seconds, so an event built from a page
 * has an end after its start. Writing goes the other way: free text is escaped, instants are
 * formatted through GLib, and each finished line passes through one helper that folds and ends it.
 */
#include "services/CalendarEvent.h"

#include "platform/GObjectPtr.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace korvel {
namespace {

std::string format(GDateTime* when, const char* pattern) {
    return when ? takeString(g_date_time_format(when, pattern)) : std::string();
}

std::string utc(double seconds) {
    GDateTimePtr when(g_date_time_new_from_unix_utc(static_cast<gint64>(std::floor(seconds))));
    return format(when.get(), "%Y%m%dT%H%M%SZ");
}

GDateTimePtr localDay(double seconds) {
    GDateTimePtr when(g_date_time_new_from_unix_local(static_cast<gint64>(std::floor(seconds))));
    if (!when)
        return nullptr;
    return GDateTimePtr(g_date_time_new_local(g_date_time_get_year(when.get()),
                                              g_date_time_get_month(when.get()),
                                              g_date_time_get_day_of_month(when.get()), 0, 0, 0));
}

// TEXT values escape backslash, semicolon, comma and line breaks.
std::string escaped(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' || c == ';' || c == ',') {
            out += '\\';
            out += c;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Both characters of the pair are consumed here, so "a\r\nb" gets one break; the lone
            // CR case below would write two.
            out += "\\n";
            ++i;
        } else if (c == '\n' || c == '\r') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            // Other control characters are not allowed in a TEXT value.
        } else {
            out += c;
        }
    }
    return out;
}

// Lines longer than 75 octets continue on the next line after a space,
// never inside a UTF-8 sequence.
void line(std::string& out, const std::string& content) {
    size_t from = 0;
    size_t limit = 75;
    while (content.size() - from > limit) {
        // 160 ASCII octets go out as 75, 74 and 11. Content arrives already escaped, so a cut may
        // fall between a backslash and its letter; readers unfold before they unescape.
        const size_t end = Utf8::edgeBefore(content, from + limit);
        out.append(content, from, end - from);
        out += "\r\n ";
        from = end;
        limit = 74; // the leading space counts
    }
    out.append(content, from, std::string::npos);
    out += "\r\n";
}

} // namespace

std::optional<double> CalendarEvent::number(std::string_view text) {
    // A leading "+" is allowed once, before digits; from_chars takes no blanks.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use: "12ms" parses as 12 and only the end
    // check refuses it. "inf" and "nan" do parse, so a caller has to bound the value.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<CalendarEvent> CalendarEvent::fromPage(std::string_view title, std::string_view desc,
                                                     std::string_view loc, std::string_view beginMs,
                                                     std::string_view endMs,
                                                     std::string_view allDay) {
    // Text that is no number becomes 0 and is refused below. The negated test catches NaN too, and
    // the upper bound leaves room for the default two hours.
    const double begin = number(beginMs).value_or(0);
    // A begin that is no date a calendar can hold is no begin either.
    if (!(begin > 0) || begin / 1000 > kLatestEnd - kDefaultSeconds)
        return std::nullopt;
    double end = number(endMs).value_or(0);
    if (!std::isfinite(end) || end / 1000 > kLatestEnd)
        end = 0;

    CalendarEvent event;
    event.title = title;
    if (!desc.empty())
        event.notes = std::string(desc);
    if (!loc.empty())
        event.location = std::string(loc);
    event.start = begin / 1000;
    event.end = (end <= begin ? begin : end) / 1000;
    // With begin "1000" and no later end, both are 1 second here, and end becomes 7201.
    if (event.end <= event.start)
        event.end = event.start + kDefaultSeconds;
    event.allDay = allDay == "1";
    return event;
}

std::string CalendarEvent::toICalendar(std::string_view uid, std::time_t stamp) const {
    std::string out;
    line(out, "BEGIN:VCALENDAR");
    line(out, "VERSION:2.0");
    line(out, "PRODID:-//Korvel//Campus shell//ZH");
    line(out, "CALSCALE:GREGORIAN");
    line(out, "BEGIN:VEVENT");
    line(out, "UID:" + escaped(uid));
    line(out, "DTSTAMP:" + utc(static_cast<double>(stamp)));
    if (allDay) {
        // Whole local days, the last one being the day the event ends in
        // (an end at midnight ends the day before).
        const auto first = localDay(start);
        // An event from 16 December 00:00 to 17 December 00:00 has the 16th as its last day and
        // the 17th as DTEND. The max keeps that day from preceding the first when the event is
        // shorter than a second.
        auto last = localDay(std::max(start, end - 1));
        GDateTimePtr after(last ? g_date_time_add_days(last.get(), 1) : nullptr);
        line(out, "DTSTART;VALUE=DATE:" + format(first.get(), "%Y%m%d"));
        line(out, "DTEND;VALUE=DATE:" + format(after.get(), "%Y%m%d"));
    } else {
        line(out, "DTSTART:" + utc(start));
        line(out, "DTEND:" + utc(end));
    }
    line(out, "SUMMARY:" + escaped(title));
    if (notes)
        line(out, "DESCRIPTION:" + escaped(*notes));
    if (location)
        line(out, "LOCATION:" + escaped(*location));
    line(out, "END:VEVENT");
    line(out, "END:VCALENDAR");
    return out;
}

} // namespace korvel
