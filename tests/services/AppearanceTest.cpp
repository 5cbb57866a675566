#include "services/Appearance.h"
#include "platform/ThemeName.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(Appearance, ReadsThePreferenceInAnyCase) {
    using enum Appearance::Style;
    // Only letter case is forgiven: a blank or line break around the word makes it unknown, and
    // unknown text falls back to System.
    const struct {
        const char* preference;
        Appearance::Style style;
    } cases[] = {
        {"dark", Dark}, {"DARK", Dark},     {"Dark", Dark},    {"light", Light},   {"LiGhT", Light},
        {"", System},   {"system", System}, {" dark", System}, {"dark\n", System}, {"\xff", System},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Appearance::fromPreference(c.preference), c.style) << c.preference;
}

TEST(ThemeName, TellsADarkThemeAsTheEngineDoes) {
    const struct {
        const char *name, *variable;
        bool dark;
    } cases[] = {
        {"Adwaita", "", false},
        {"Adwaita", "Adwaita:dark", true},
        {"Adwaita", "Adwaita", false},
        {"Adwaita-dark", "", true},
        {"Adwaita", "Adwaita:darkish", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThemeName::isDark(c.name, c.variable), c.dark) << c.name << " " << c.variable;
}
