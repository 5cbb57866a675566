#pragma once

#include "platform/GObjectPtr.h"

#include <gio/gio.h>

#include <string>
#include <vector>

namespace korvel {

// The application's own settings. The schema is looked up where GLib looks
// (an installed copy), then in the build tree's compiled schemas, so that a
// program run from its build tree remembers too. A schema found nowhere, or
// one without the keys asked for (an older installed copy), gives no settings
// and one warning: the caller then simply does not remember.
class AppSettings {
  public:
    static constexpr const char* kSchemaId = "com.tessaly.korvel";

    // `backend` null: GLib's default (dconf on a desktop, or what
    // GSETTINGS_BACKEND names).
    static GObjectPtr<GSettings> open(const std::vector<std::string>& keys,
                                      const std::string& schemaId = kSchemaId,
                                      const std::string& fallbackDir = buildTreeSchemaDir(),
                                      GSettingsBackend* backend = nullptr);

    static std::string buildTreeSchemaDir();

  private:
    static GSettingsSchema* find(const std::vector<std::string>& keys, const std::string& schemaId,
                                 const std::string& fallbackDir);
};

} // namespace korvel
