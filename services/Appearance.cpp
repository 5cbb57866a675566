#include "services/Appearance.h"

#include "platform/GObjectPtr.h"

#include <string>

namespace korvel {

Appearance::Style Appearance::fromPreference(std::string_view preference) {
    const std::string text(preference);
    // Text that is not UTF-8 is no preference the page meant.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return Style::System;
    const auto lower = takeString(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
    if (lower == "dark")
        return Style::Dark;
    if (lower == "light")
        return Style::Light;
    return Style::System;
}

} // namespace korvel
