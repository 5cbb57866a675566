#pragma once

#include "platform/GObjectPtr.h"

#include <gio/gio.h>

#include <string>
#include <vector>

namespace korvel {

// The application's own settings. The schema is looked up where GLib looks
// (an installed copy), then in the install prefix's schemas and in the build
// tree's compiled ones, so that a program installed into a prefix GLib does
// not search, or run from its build tree, remembers too. A schema found nowhere, or
// one without the keys asked for (an older installed copy), gives no settings
// and one warning: the caller then simply does not remember.
class AppSettings {
  public:
    static constexpr const char* kSchemaId = "com.tessaly.korvel";

    // `dirs` are looked in after GLib's own directories, in order. `backend`
    // null: GLib's default (dconf on a desktop, or what GSETTINGS_BACKEND
    // names).
    static GObjectPtr<GSettings> open(const std::vector<std::string>& keys,
                                      const std::string& schemaId = kSchemaId,
                                      const std::vector<std::string>& dirs = fallbackDirs(),
                                      GSettingsBackend* backend = nullptr);

    // The install prefix's schema directory, then the build tree's.
    static std::vector<std::string> fallbackDirs();

  private:
    static GSettingsSchema* find(const std::vector<std::string>& keys, const std::string& schemaId,
                                 const std::string& dir);
};

} // namespace korvel
