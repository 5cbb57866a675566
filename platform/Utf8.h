#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel {

// The one reader of UTF-8 sequences: the checks, the repair, the cuts and the
// writers of script text all step through a text with next().
class Utf8 {
  public:
    // What starts a text: a character of `length` bytes, or, when not `ok`,
    // the `length` bytes that begin a sequence and cannot be completed (the
    // "maximal subpart" that one U+FFFD replaces). `length` is at least 1.
    struct Sequence {
        size_t length;
        bool ok;
    };
    // No overlong forms, no surrogates, nothing above U+10FFFF. U+0000 is a
    // character like any other here (GLib's validators stop at the first NUL).
    // `rest` must not be empty.
    static Sequence next(std::string_view rest);

    // Whether `bytes` is well-formed UTF-8.
    static bool valid(std::string_view bytes);
    // `bytes` with each ill-formed part replaced by U+FFFD.
    static std::string wellFormed(std::string_view bytes);

    // The start of `text` that a panel can lay out at once: at most
    // `maxCharacters` characters and `maxLines` lines, cut between two
    // characters and ended with "…" when anything was left out. Bytes that
    // are not UTF-8 become U+FFFD. Only the start of `text` is read, so its
    // length costs nothing.
    static std::string excerpt(std::string_view text, size_t maxCharacters, size_t maxLines);

    // Where to cut `text` at byte `at` (at most its size) or just before,
    // so that no character is cut in two: `at`, or the start of the
    // sequence that next() reads across it. Ill-formed bytes are kept
    // together as next() groups them, and a stray continuation byte is a
    // part of its own.
    static size_t edgeBefore(std::string_view text, size_t at);

    // How many UTF-16 code units well-formed `text` is, as a script counts
    // its length.
    static size_t utf16Length(std::string_view text);

    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
};

} // namespace korvel
