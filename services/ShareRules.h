#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel {

// What decides whether the page's text may be shared as a file, and under
// which name, before anything touches the disk.
class ShareRules {
  public:
    struct Result {
        bool ok = false;
        std::string name;    // the final file name when ok
        std::string failure; // the answer text otherwise
    };

    // The largest text accepted, in UTF-8 bytes.
    static constexpr size_t kMaxBytes = 4 * 1024 * 1024;
    static constexpr std::string_view kExtension = ".ics";
    static constexpr size_t kMaxNameCharacters = 80;

    // The checks in their order: text present, text within the limit, a
    // page to show the sheet over (`hostReady`), then the name.
    static Result check(std::string_view name, std::string_view text, bool hostReady);

    // `name` trimmed of blanks, with ".ics" added unless it already ends so
    // (case matters: "a.ICS" becomes "a.ICS.ics").
    static std::string finalName(std::string_view name);

    // Whether a final name may be used: 1 to 80 characters, each a letter,
    // mark, decimal digit or connector punctuation of any script, ".", "-",
    // or an ideograph from U+4E00 to U+9FA5. No separator, space or control
    // character, so the file stays in the directory it is written to; and
    // with the extension always added, the name is never "." or "..".
    static bool nameAllowed(std::string_view name);

    // A name that nameAllowed accepts, made from any text (a server's name
    // for a file it sends): every other character becomes "_", a long name
    // keeps its start and its extension, and a name of nothing but dots and
    // "_" becomes `fallback`. Nothing is added.
    static std::string safeName(std::string_view name, std::string_view fallback = "download");
};

} // namespace korvel
