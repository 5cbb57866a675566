#include "app/WindowState.h"

#include "app/AppSettings.h"

namespace korvel {

WindowState::WindowState(GObjectPtr<GSettings> settings) : settings_(std::move(settings)) {}

WindowState WindowState::fromAppSettings() {
    return WindowState(AppSettings::open({kWidth, kHeight, kMaximized}));
}

void WindowState::restore(GtkWindow* window) const {
    if (!settings_)
        return;
    // The schema's ranges keep a hand-edited value from giving a window
    // nobody can see or reach.
    gtk_window_set_default_size(window, g_settings_get_int(settings_.get(), kWidth),
                                g_settings_get_int(settings_.get(), kHeight));
    if (g_settings_get_boolean(settings_.get(), kMaximized))
        gtk_window_maximize(window);
}

void WindowState::save(GtkWindow* window) const {
    if (!settings_)
        return;
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(window, &width, &height);
    // One write for the three keys.
    g_settings_delay(settings_.get());
    for (const auto& [key, value] : {std::pair{kWidth, width}, std::pair{kHeight, height}})
        setInRange(key, value);
    g_settings_set_boolean(settings_.get(), kMaximized, gtk_window_is_maximized(window));
    g_settings_apply(settings_.get());
}

void WindowState::setInRange(const char* key, int value) const {
    GSettingsSchema* schema = nullptr;
    g_object_get(settings_.get(), "settings-schema", &schema, nullptr);
    GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, key);
    auto variant = sinkVariant(g_variant_new_int32(value));
    // GSettings refuses a value outside the schema's range with a critical;
    // such a size (a window that never had one) leaves the kept one as it was.
    if (g_settings_schema_key_range_check(schemaKey, variant.get()))
        g_settings_set_value(settings_.get(), key, variant.get());
    g_settings_schema_key_unref(schemaKey);
    g_settings_schema_unref(schema);
}

void WindowState::flush() const {
    if (settings_)
        g_settings_sync();
}

} // namespace korvel
