#include "bridge/ServiceCommands.h"

#include "bridge/PageHost.h"
#include "platform/Background.h"
#include "platform/Post.h"
#include "platform/PrivateTempDir.h"
#include "platform/ThemeName.h"
#include "platform/Trace.h"
#include "services/Appearance.h"
#include "services/CalendarEditor.h"
#include "services/CalendarEvent.h"
#include "services/PayLink.h"
#include "services/ShareRules.h"
#include "services/ShareSheet.h"
#include "services/WebLink.h"
#include "shellkit/Stylesheet.h"
#include "storage/StorageCache.h"
#include "webpage/PageAddress.h"

#include <adwaita.h>

namespace korvel {

namespace {

using Args = CommandTable::Args;

} // namespace

ServiceCommands::ServiceCommands(LocalStore::Places places)
    : places_(std::move(places)), storage_(std::make_shared<StorageCache>()) {}

void ServiceCommands::route(CommandTable& table, const std::shared_ptr<ServiceCommands>& services) {
    const auto& self = services;
    const auto arg = &CommandTable::arg;
    // The report is a walk over the disk: the first one is answered when the
    // walk ends, later ones at once with the last report.
    const auto reportNow = [self](const Args&) { return self->storageInfo(); };
    table.routeLater(
        "storageInfo", reportNow,
        [storage = self->storage_, places = self->places_](const Args&, CommandTable::Reply reply) {
            storage->request([places] { return LocalStore::info(places); }, std::move(reply));
        });
    table.route("clearWebCache", [storage = std::weak_ptr(self->storage_)](const Args&) {
        // The report made before the clear is no longer what the disk holds.
        LocalStore::clearWebCache([storage] {
            if (auto kept = storage.lock())
                kept->forget();
        });
        return std::string();
    });
    table.route("dark", [](const Args&) { return std::string(dark() ? "1" : "0"); });
    table.route("addCalendar", [self](const Args& args) { return self->addCalendar(args); });
    table.route("barsTheme",
                [self, arg](const Args& args) { return self->barsTheme(arg(args, 0)); });
    table.route("openUrl", [arg](const Args& args) { return openUrl(arg(args, 0)); });
    const auto shareNow = [self, arg](const Args& args) {
        return self->shareFile(arg(args, 0), arg(args, 1));
    };
    table.routeLater("shareFile", shareNow,
                     [self, arg](const Args& args, CommandTable::Reply reply) {
                         self->shareFile(arg(args, 0), arg(args, 1), std::move(reply));
                     });
    table.route("payAlipay", [arg](const Args& args) { return payAlipay(arg(args, 0)); });
    // openWebEx's third argument (a warning flag) has no effect here.
    for (const char* name : {"openWeb", "openWebEx"})
        table.route(name, [self, arg](const Args& args) {
            return self->openWeb(arg(args, 0), arg(args, 1));
        });
}

void ServiceCommands::attach(std::weak_ptr<PageHost> host) {
    host_ = std::move(host);
    if (warmUpScheduled_)
        return;
    warmUpScheduled_ = true;
    postDelayed(kWarmUpDelayMs, [weak = weak_from_this()] {
        // The walk holds copies only, never these.
        if (auto self = weak.lock())
            self->storage_->request([places = self->places_] { return LocalStore::info(places); },
                                    {});
    });
}

std::string ServiceCommands::openWeb(const std::string& url, const std::string& title) {
    const auto checked = PageAddress::check(url);
    if (!checked)
        return kNotWeb;
    if (host_.expired())
        return kNoHost;
    // After the answer: the page's script is still waiting for it now.
    postToMain([host = host_, url = *checked, title] {
        if (auto self = host.lock())
            self->presentPage(url, title);
    });
    return {};
}

std::string ServiceCommands::addCalendar(const CommandTable::Args& args) {
    const auto arg = &CommandTable::arg;
    const auto event = CalendarEvent::fromPage(arg(args, 0), arg(args, 1), arg(args, 2),
                                               arg(args, 3), arg(args, 4), arg(args, 5));
    if (!event)
        return CalendarEvent::kNoStart;
    if (host_.expired())
        return kNoHost;
    if (sheetShows())
        return kSheetOpen;
    sheetComing_ = true;
    postToMain([services = weak_from_this(), host = host_, event = *event] {
        if (auto self = services.lock())
            self->showSheet(host, [&event](GtkWindow* window) {
                return CalendarEditor::present(window, event);
            });
    });
    return {};
}

bool ServiceCommands::sheetShows() const {
    const auto sheet = sheet_.lock();
    return sheetComing_ || (sheet && gtk_widget_get_visible(sheet.get()));
}

void ServiceCommands::showSheet(const std::weak_ptr<PageHost>& host,
                                const std::function<GtkWidget*(GtkWindow*)>& present) {
    sheetComing_ = false;
    if (auto shown = host.lock())
        sheet_.set(present(shown->hostWindow()));
}

std::string ServiceCommands::openUrl(std::string_view text) {
    if (const auto address = WebLink::address(text)) {
        // After the answer, whatever the system does with it.
        postToMain([uri = *address] {
            Trace::handOff("openUrl", uri);
            g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr,
                                                    nullptr);
        });
    }
    return {};
}

std::string ServiceCommands::payAlipay(std::string_view order) {
    const auto link = PayLink::link(order);
    if (!link)
        return "0";
    GObjectPtr<GAppInfo> app =
        GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme("alipays"));
    if (!app)
        return "0";
    Trace::handOff("payAlipay", *link);
    g_app_info_launch_default_for_uri_async(link->c_str(), nullptr, nullptr, nullptr, nullptr);
    return "1";
}

std::string ServiceCommands::shareFile(std::string_view name, std::string_view text) {
    const auto checked = ShareRules::check(name, text, !host_.expired());
    if (!checked.ok)
        return checked.failure;
    if (sheetShows())
        return kSheetOpen;
    const auto written = PrivateTempDir::write(checked.name, text);
    if (!written.error.empty())
        return "fail: " + written.error;
    sheetComing_ = true;
    postToMain([services = weak_from_this(), host = host_, path = written.path] {
        if (auto self = services.lock())
            self->showSheet(
                host, [&path](GtkWindow* window) { return ShareSheet::present(window, path); });
    });
    return {};
}

void ServiceCommands::shareFile(std::string_view name, std::string_view text,
                                CommandTable::Reply reply) {
    const auto checked = ShareRules::check(name, text, !host_.expired());
    if (!checked.ok) {
        reply(checked.failure);
        return;
    }
    if (sheetShows()) {
        reply(kSheetOpen);
        return;
    }
    // Taken from here on: a call while the file is written is refused too.
    sheetComing_ = true;
    // Up to 4 MiB: a worker writes it while the page waits and the window
    // goes on drawing.
    runInBackground([name = checked.name, text = std::string(text), host = host_,
                     services = weak_from_this(), reply = std::move(reply)]() mutable {
        auto written = PrivateTempDir::write(name, text);
        postToMain([written = std::move(written), host = std::move(host),
                    services = std::move(services), reply = std::move(reply)]() mutable {
            if (!written.error.empty()) {
                if (auto self = services.lock())
                    self->sheetComing_ = false;
                reply("fail: " + written.error);
                return;
            }
            reply(std::string());
            // After the answer: the page's script is still waiting for it now.
            postToMain([services, host, path = written.path] {
                if (auto self = services.lock())
                    self->showSheet(host, [&path](GtkWindow* window) {
                        return ShareSheet::present(window, path);
                    });
            });
        });
    });
}

std::string ServiceCommands::storageInfo() {
    return storage_->answer([this] { return LocalStore::info(places_); });
}

bool ServiceCommands::dark() {
    // The window follows the one style manager, and the page's colour-scheme
    // query follows it too, unless the GTK theme itself is a dark one, which
    // the engine reads on its own.
    if (adw_style_manager_get_dark(adw_style_manager_get_default()))
        return true;
    char* name = nullptr;
    if (auto* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-theme-name", &name, nullptr);
    const auto theme = takeString(name);
    const char* variable = g_getenv("GTK_THEME");
    return ThemeName::isDark(theme, variable ? variable : "");
}

std::string ServiceCommands::barsTheme(std::string_view preference) {
    const auto style = Appearance::fromPreference(preference);
    if (host_.expired())
        return "none";
    // After the answer, and only while the host is still there.
    postToMain([host = host_, style] {
        if (host.expired())
            return;
        const auto scheme = style == Appearance::Style::Dark    ? ADW_COLOR_SCHEME_FORCE_DARK
                            : style == Appearance::Style::Light ? ADW_COLOR_SCHEME_FORCE_LIGHT
                                                                : Stylesheet::systemScheme();
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(), scheme);
    });
    return {};
}

} // namespace korvel
