/*
 * Checks which messages QuietLog shows, by level, by domain and by the text that names the domains
 * asked for.
 */
#include "app/QuietLog.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(QuietLog, WarningsAndCriticalsAlwaysShow) {
    for (const auto level : {G_LOG_LEVEL_WARNING, G_LOG_LEVEL_CRITICAL, G_LOG_LEVEL_ERROR}) {
        EXPECT_TRUE(QuietLog::shows(level, "Gtk", nullptr));
        // The fatal flag is an extra bit in the level, so the combined value no longer equals the
        // plain one.
        EXPECT_TRUE(
            QuietLog::shows(static_cast<GLogLevelFlags>(level | G_LOG_FLAG_FATAL), "", nullptr));
    }
}

TEST(QuietLog, ChatterIsDroppedUnlessAskedFor) {
    for (const auto level : {G_LOG_LEVEL_MESSAGE, G_LOG_LEVEL_INFO, G_LOG_LEVEL_DEBUG}) {
        EXPECT_FALSE(QuietLog::shows(level, "GLib-GIO", nullptr));
        EXPECT_FALSE(QuietLog::shows(level, "GLib-GIO", ""));
        EXPECT_FALSE(QuietLog::shows(level, "GLib-GIO", "Gtk"));
        EXPECT_TRUE(QuietLog::shows(level, "GLib-GIO", "all"));
        EXPECT_TRUE(QuietLog::shows(level, "GLib-GIO", "Gtk GLib-GIO"));
        EXPECT_TRUE(QuietLog::shows(level, "GLib-GIO", "Gtk,GLib-GIO"));
        // Domains match whole: GLib is not asked for by GLib-GIO.
        EXPECT_FALSE(QuietLog::shows(level, "GLib", "GLib-GIO"));
    }
}
