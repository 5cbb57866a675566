#pragma once

#include <glib.h>

#include <string_view>

namespace korvel {

// White space and line breaks as the services trim them from the page's
// texts: blanks and line ends of any script, NEL included.
class Blanks {
  public:
    static bool isBlank(gunichar c);

    // `text` without blanks at either end; text that is not UTF-8 loses only
    // its ASCII blanks.
    static std::string_view trim(std::string_view text);
};

} // namespace korvel
