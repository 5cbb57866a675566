/*
 * Opens GSettings, or returns an empty pointer when no usable schema turns up. open() asks find()
 * for GLib's own schema source first, then for each fallback directory in order, and find()
 * accepts a schema only if it has every requested key. This is settled before a GSettings is made,
 * because GLib aborts the program on a missing schema or key instead of returning an error.
 */
#include "app/AppSettings.h"

#include "platform/BuildSettings.h"
#include "platform/GObjectPtr.h"

namespace korvel {
namespace {

// An empty key list accepts whatever schema was found.
bool hasKeys(GSettingsSchema* schema, const std::vector<std::string>& keys) {
    for (const auto& key : keys)
        if (!g_settings_schema_has_key(schema, key.c_str()))
            return false;
    return true;
}

} // namespace

std::vector<std::string> AppSettings::fallbackDirs() {
    return {std::string(settings::kInstalledSchemaDir), std::string(settings::kBuildTreeSchemaDir)};
}

// In `dir`, or where GLib looks when it is empty.
GSettingsSchema* AppSettings::find(const std::vector<std::string>& keys,
                                   const std::string& schemaId, const std::string& dir) {
    if (dir.empty()) {
        // No default source at all when GLib finds no compiled schemas anywhere.
        auto* source = g_settings_schema_source_get_default();
        GSettingsSchemaPtr schema(
            source ? g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE) : nullptr);
        // Ownership passes to the caller; a schema that lacks a key is released here by the smart
        // pointer.
        return schema && hasKeys(schema.get(), keys) ? schema.release() : nullptr;
    }
    const auto compiled = takeString(g_build_filename(dir.c_str(), "gschemas.compiled", nullptr));
    if (!g_file_test(compiled.c_str(), G_FILE_TEST_IS_REGULAR))
        return nullptr;
    GErrorPtr error;
    // Not trusted: a damaged file is reported rather than crashing the run.
    GSettingsSchemaSourcePtr source(
        g_settings_schema_source_new_from_directory(dir.c_str(), nullptr, FALSE, GErrorOut(error)));
    if (!source)
        return nullptr;
    GSettingsSchemaPtr schema(
        g_settings_schema_source_lookup(source.get(), schemaId.c_str(), FALSE));
    return schema && hasKeys(schema.get(), keys) ? schema.release() : nullptr;
}

GObjectPtr<GSettings> AppSettings::open(const std::vector<std::string>& keys,
                                        const std::string& schemaId,
                                        const std::vector<std::string>& dirs,
                                        GSettingsBackend* backend) {
    GSettingsSchemaPtr schema(find(keys, schemaId, ""));
    // The first match wins. An installed copy without one of the keys counts as not found, so a
    // newer one in dirs can still be used.
    for (const auto& dir : dirs)
        if (!schema)
            schema.reset(find(keys, schemaId, dir));
    if (!schema) {
        g_warning("The settings schema %s was not found: nothing is remembered between runs",
                  schemaId.c_str());
        return {};
    }
    // With a null path, GSettings uses the path written in the schema.
    return GObjectPtr<GSettings>::adopt(g_settings_new_full(schema.get(), backend, nullptr));
}

} // namespace korvel
