#include "app/Application.h"

#include "app/PageLocator.h"
#include "app/ShellKeys.h"
#include "app/WebViewController.h"
#include "app/WindowSnapshot.h"
#include "cookies/CookieIndex.h"
#include "cookies/NativeCookieStore.h"
#include "credentials/Keyring.h"
#include "net/Net.h"
#include "platform/AppDirs.h"
#include "platform/BuildSettings.h"
#include "platform/Post.h"
#include "platform/Signal.h"
#include "platform/Trace.h"
#include "shellkit/Stylesheet.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

namespace korvel {
namespace {

constexpr const char* kAppId = "com.tessaly.korvel";
// A phone-shaped window, as the page is laid out for phones.
constexpr int kDefaultWidth = 390;
constexpr int kDefaultHeight = 844;
// WebKit paints a moment after the load finishes.
constexpr unsigned kScreenshotDelayMs = 700;
constexpr unsigned kScreenshotDeadlineMs = 30'000;

std::string absolute(const char* path) {
    return path ? takeString(g_canonicalize_filename(path, nullptr)) : std::string();
}

} // namespace

Application::Application()
    : app_(GObjectPtr<AdwApplication>::adopt(
          adw_application_new(kAppId, G_APPLICATION_DEFAULT_FLAGS))) {
    static const GOptionEntry entries[] = {
        {"web", 0, 0, G_OPTION_ARG_FILENAME, nullptr, "Load DIR/index.html as the page", "DIR"},
        {"bundle", 0, 0, G_OPTION_ARG_FILENAME, nullptr,
         "Use DIR as the bundle (its web/ holds the page)", "DIR"},
        {"screenshot", 0, 0, G_OPTION_ARG_FILENAME, nullptr,
         "Save a PNG of the window once the page has loaded, then quit", "FILE"},
        {"inspect", 0, 0, G_OPTION_ARG_NONE, nullptr,
         "Open the web inspector with the page (again with F12 or Ctrl+Shift+I)", nullptr},
        {"trace", 0, 0, G_OPTION_ARG_NONE, nullptr,
         "Print a line on stderr for each bridge call, request and hand-off (sizes only)", nullptr},
        {"version", 0, 0, G_OPTION_ARG_NONE, nullptr, "Print the version and exit", nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    g_application_add_main_option_entries(G_APPLICATION(app_.get()), entries);
    g_application_set_option_context_summary(G_APPLICATION(app_.get()),
                                             "A native shell for the campus web app.");
    g_application_set_option_context_description(
        G_APPLICATION(app_.get()),
        "KORVEL_TRACE=1 in the environment is the same as --trace. See korvel(1).");

    auto* app = app_.get();
    connections_.push_back(
        connectSignal<&Application::handleLocalOptions>(app, "handle-local-options", this));
    connections_.push_back(connectSignal<&Application::startup>(app, "startup", this));
    connections_.push_back(connectSignal<&Application::activate>(app, "activate", this));
    connections_.push_back(connectSignal<&Application::shutdown>(app, "shutdown", this));
    // First of all, so that a signal that comes early still ends the run
    // through the main loop rather than killing the process.
    quitOnSignals();
}

Application::~Application() {
    for (const guint source : signalSources_)
        g_source_remove(source);
    connections_.clear();
}

void Application::quitOnSignals() {
    // SIGHUP: the desktop session is ending.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        signalSources_.push_back(g_unix_signal_add(
            signal,
            +[](gpointer app) -> gboolean {
                g_application_quit(G_APPLICATION(app));
                return G_SOURCE_CONTINUE;
            },
            app_.get()));
}

int Application::run(int argc, char** argv) {
    const int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
    return status != 0 ? status : exitStatus_;
}

int Application::handleLocalOptions(GVariantDict* options) {
    if (g_variant_dict_contains(options, "version")) {
        std::printf("korvel %s\n", std::string(settings::kVersion).c_str());
        return 0;
    }
    const char* variable = g_getenv("KORVEL_TRACE");
    if (g_variant_dict_contains(options, "trace") || (variable && std::string(variable) == "1"))
        Trace::enable(true);
    inspect_ = g_variant_dict_contains(options, "inspect");
    const char* path = nullptr;
    if (g_variant_dict_lookup(options, "web", "^&ay", &path))
        webDir_ = absolute(path);
    if (g_variant_dict_lookup(options, "bundle", "^&ay", &path))
        bundleDir_ = absolute(path);
    if (g_variant_dict_lookup(options, "screenshot", "^&ay", &path))
        screenshotPath_ = absolute(path);

    // A run with its own page, a screenshot to take or the developer's tools
    // must not be handed to an instance that is already running.
    if (!webDir_.empty() || !bundleDir_.empty() || !screenshotPath_.empty() || inspect_ ||
        Trace::enabled())
        g_application_set_flags(G_APPLICATION(app_.get()), G_APPLICATION_NON_UNIQUE);
    return -1;
}

void Application::startup() {
    const auto jarPath =
        takeString(g_build_filename(AppDirs::data().c_str(), "cookies.sqlite", nullptr));
    auto* jar = NativeCookieStore::initShared(jarPath).jar();
    {
        // Indexed now, so that the file's cookies are indexed as the writer
        // adds them rather than all at once by the page's first command.
        const auto guard = NativeCookieStore::lock();
        CookieIndex::of(jar);
    }

    NetConfig config;
    config.baseUrl = std::string(settings::kRelayBaseUrl);
    config.cookieJar = jar;
    net_ = std::make_shared<Net>(std::move(config));
    Stylesheet::install();
    ShellKeys::install(GTK_APPLICATION(app_.get()));
}

void Application::activate() {
    if (auto window = window_.lock()) {
        gtk_window_present(window.get());
        return;
    }
    // The application holds the window until it is destroyed.
    auto* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(app_.get())));
    window_.set(window);
    gtk_window_set_title(window, "Korvel");
    gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
    // A screenshot is a tool's picture: always at the default size, and it
    // leaves the user's remembered window as it was.
    if (screenshotPath_.empty()) {
        windowState_ = WindowState::fromAppSettings();
        windowState_->restore(window);
        connections_.push_back(
            connectSignal<&Application::onCloseRequest>(window, "close-request", this));
    }
    gtk_widget_add_css_class(GTK_WIDGET(window), "korvel-host");
    ShellKeys::attach(GTK_APPLICATION_WINDOW(window), inspect_);

    WebViewController::Options options;
    options.bundleDir = PageLocator::bundleDir(bundleDir_);
    options.pageCandidates = PageLocator::candidates(webDir_, options.bundleDir);
    options.inspect = inspect_;
    host_ = WebViewController::create(net_, std::move(options));
    gtk_window_set_child(window, host_->widget());
    gtk_window_present(window);

    if (!screenshotPath_.empty()) {
        // The host outlives these tasks: the application holds it until shutdown.
        host_->whenSettled(
            [this] { postDelayed(kScreenshotDelayMs, [this] { takeScreenshot(); }); });
        postDelayed(kScreenshotDeadlineMs, [this] { takeScreenshot(); });
    }
}

void Application::takeScreenshot() {
    auto window = window_.lock();
    if (!window || !host_ || screenshotPath_.empty())
        return;
    const auto path = std::exchange(screenshotPath_, std::string());
    // A fatal message replaces the page; then only the window is drawn.
    auto* fail = host_->failLabel();
    auto* page = fail && gtk_widget_get_visible(fail) ? nullptr : host_->webView();
    WindowSnapshot::save(GTK_WIDGET(window.get()), page, path,
                         [this, path](const std::string& error) {
                             if (error.empty()) {
                                 std::printf("Screenshot saved to %s\n", path.c_str());
                             } else {
                                 std::fprintf(stderr, "korvel: no screenshot: %s\n", error.c_str());
                                 exitStatus_ = 1;
                             }
                             g_application_quit(G_APPLICATION(app_.get()));
                         });
}

gboolean Application::onCloseRequest() {
    if (auto window = window_.lock(); window && windowState_)
        windowState_->save(window.get());
    return FALSE;
}

void Application::shutdown() {
    if (auto window = window_.lock()) {
        // Quitting (Ctrl+Q, a signal) closes no window: the state is kept here.
        if (windowState_)
            windowState_->save(window.get());
        gtk_window_destroy(window.get());
    }
    if (windowState_)
        windowState_->flush();
    host_.reset();
    net_.reset();
    // A slot command may still wait on a keyring that hangs: it is let go
    // now, while everything it uses is whole, and the keyring thread ends.
    Keyring::close();
}

} // namespace korvel
