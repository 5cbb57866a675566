// addCalendar's texts (title, notes, place, begin, end, all-day flag, cut
// by 0xFF bytes) through the strict conversions and into the calendar file
// the editor writes. The file is well-formed whatever the page sends:
// CRLF lines of at most 75 octets, never folded inside a character, and
// start and end times that are there and in order.

#include "FuzzSupport.h"
#include "services/CalendarEvent.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

using namespace korvel;
using namespace korvel::fuzz;

namespace {

bool digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of the content line `name:…`, unfolded; nothing when absent.
std::optional<std::string> value(const std::vector<std::string>& lines, std::string_view name) {
    for (const auto& l : lines)
        if (l.starts_with(name) && l.size() > name.size() && l[name.size()] == ':')
            return l.substr(name.size() + 1);
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // East of UTC: the last days a calendar holds fall into the next year
    // here, which is where all-day dates are easiest to get wrong.
    setenv("TZ", "Asia/Shanghai", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto p = pieces(fuzz::text(data, size), 6);
    for (size_t i = 3; i < 5; ++i) {
        if (const auto n = CalendarEvent::number(p[i])) {
            FUZZ_CHECK(!p[i].empty());
            FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(p[i].front())));
            FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(p[i].back())));
        }
    }
    const auto event = CalendarEvent::fromPage(p[0], p[1], p[2], p[3], p[4], p[5]);
    if (!event)
        return 0;
    FUZZ_CHECK(event->start > 0 && std::isfinite(event->start));
    FUZZ_CHECK(event->end > event->start && std::isfinite(event->end));
    FUZZ_CHECK(event->allDay == (p[5] == "1"));
    FUZZ_CHECK(event->title == p[0]);

    const auto ics = event->toICalendar("fuzz@korvel", 1700000000);
    const bool text = isUtf8(p[0]) && isUtf8(p[1]) && isUtf8(p[2]);
    if (text)
        FUZZ_CHECK(isUtf8(ics));

    // Physical lines: CRLF, at most 75 octets, no stray CR or LF.
    std::vector<std::string> lines; // unfolded
    size_t at = 0;
    while (at < ics.size()) {
        const auto end = ics.find("\r\n", at);
        FUZZ_CHECK(end != std::string::npos);
        const auto physical = std::string_view(ics).substr(at, end - at);
        FUZZ_CHECK(physical.size() <= 75);
        FUZZ_CHECK(physical.find_first_of("\r\n") == std::string_view::npos);
        if (text)
            FUZZ_CHECK(isUtf8(physical));
        if (physical.starts_with(' ')) {
            FUZZ_CHECK(!lines.empty());
            lines.back() += physical.substr(1);
        } else {
            FUZZ_CHECK(!physical.empty());
            lines.emplace_back(physical);
        }
        at = end + 2;
    }
    FUZZ_CHECK(lines.front() == "BEGIN:VCALENDAR" && lines.back() == "END:VCALENDAR");

    // TEXT values: only the escapes RFC 5545 knows, no bare separators.
    for (const char* name : {"SUMMARY", "DESCRIPTION", "LOCATION"}) {
        const auto v = value(lines, name);
        if (!v)
            continue;
        for (size_t i = 0; i < v->size(); ++i) {
            const char c = (*v)[i];
            FUZZ_CHECK(c != ';' && c != ',');
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\t');
            if (c == '\\') {
                FUZZ_CHECK(i + 1 < v->size());
                FUZZ_CHECK(std::string_view("\\;,nN").find((*v)[++i]) != std::string_view::npos);
            }
        }
    }

    // Times: present, in their form, the end after the start.
    const auto start = value(lines, event->allDay ? "DTSTART;VALUE=DATE" : "DTSTART");
    const auto end = value(lines, event->allDay ? "DTEND;VALUE=DATE" : "DTEND");
    FUZZ_CHECK(start && end);
    if (event->allDay) {
        FUZZ_CHECK(start->size() == 8 && digits(*start));
        FUZZ_CHECK(end->size() == 8 && digits(*end));
        FUZZ_CHECK(*end > *start);
    } else {
        for (const auto* t : {&*start, &*end})
            FUZZ_CHECK(t->size() == 16 && digits(t->substr(0, 8)) && (*t)[8] == 'T' &&
                       digits(t->substr(9, 6)) && (*t)[15] == 'Z');
        FUZZ_CHECK(*end >= *start);
    }
    return 0;
}
