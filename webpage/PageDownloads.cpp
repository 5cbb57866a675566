#include "webpage/PageDownloads.h"

#include "platform/AppDirs.h"
#include "platform/Signal.h"
#include "platform/UrlError.h"
#include "platform/Utf8.h"
#include "services/ShareRules.h"
#include "shellkit/AccessibleNames.h"
#include "webpage/DownloadFailure.h"

namespace korvel {
namespace {

// attach() stores a weak pointer on the view under this key, and onStarted() reads it back.
constexpr const char* kKey = "korvel-page-downloads";

// Runs when the view goes or the key is set again. It frees only the weak pointer, not the
// PageDownloads.
void forget(gpointer data) {
    delete static_cast<std::weak_ptr<PageDownloads>*>(data);
}

// Waits for the engine to ask where a taken download goes; owned by the
// download.
struct Destination {
    std::weak_ptr<PageDownloads> page;
    std::function<void(WebKitDownload*, const std::string&)> choose;
    WebKitDownload* download;
    // TRUE tells the engine that the destination is being dealt with, so it does not pick one
    // itself. That holds for the cancelled case too.
    gboolean onDecide(const char* suggested) {
        if (page.expired()) {
            webkit_download_cancel(download);
            return TRUE;
        }
        choose(download, suggested ? suggested : "");
        return TRUE; // answered later, when the user has chosen
    }
};

// Follows a taken download to its end, whenever that comes: before the
// engine asks where it goes, while the save dialog shows, or after. Owned
// by the download.
struct Watch {
    std::weak_ptr<PageDownloads> page;
    std::function<void(WebKitDownload*, const GError*)> ended;
    WebKitDownload* download;
    GErrorPtr error;
    // The engine emits "finished" after "failed" as well, so the error is only kept here and
    // onFinished() reports both outcomes, once. It is copied because the signal's error belongs to
    // the emitter.
    void onFailed(GError* failure) { error.reset(g_error_copy(failure)); }
    void onFinished() {
        if (!page.expired())
            ended(download, error.get());
    }
};

// The name a download is told by: the file's where it went, else the
// server's, else the address's last part, made safe to show.
std::string nameOf(WebKitDownload* download) {
    if (const char* destination = webkit_download_get_destination(download))
        return takeString(g_path_get_basename(destination));
    std::string name;
    if (auto* response = webkit_download_get_response(download))
        if (const char* suggested = webkit_uri_response_get_suggested_filename(response))
            name = suggested;
    auto* request = webkit_download_get_request(download);
    if (name.empty() && request) {
        if (GUri* uri =
                g_uri_parse(webkit_uri_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)) {
            name = takeString(g_path_get_basename(g_uri_get_path(uri)));
            g_uri_unref(uri);
        }
    }
    return ShareRules::safeName(name);
}

// "打开所在文件夹" on a saved file's toast; owned by the button.
struct ShowFolder {
    std::function<void()> show;
    void onClicked() { show(); }
};

// The engine's own codes are tested first; an error from elsewhere still counts as a network
// failure if UrlError can class it.
DownloadFailure::Kind kindOf(const GError* error) {
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION))
        return DownloadFailure::Kind::Destination;
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK) ||
        UrlError::classify(error) != UrlError::Other)
        return DownloadFailure::Kind::Network;
    return DownloadFailure::Kind::Other;
}

// Bounds the name alone, so the words around it in a toast are not cut with it.
std::string shown(const std::string& name) {
    return Utf8::excerpt(name, PageDownloads::kToastNameCharacters, 1);
}

// A toast's title that wraps instead of squeezing the name beside the
// toast's buttons, never with a hyphen; the name, in the middle, gives way
// before the reason.
GtkWidget* titleLabel(const std::string& text) {
    auto* label = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    auto* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    pango_attr_list_unref(attributes);
    gtk_label_set_lines(GTK_LABEL(label), PageDownloads::kToastTitleLines);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_widget_add_css_class(label, "heading");
    return label;
}

// "打开" on a saved file's toast: opens it, and the toast goes, as the
// toast's own button would; owned by the button.
struct OpenAndDismiss {
    PageDownloads::Open open;
    std::string uri;
    GWeakPtr<AdwToast> toast;
    void onClicked() {
        if (auto shown = toast.lock())
            adw_toast_dismiss(shown.get());
        open(uri);
    }
};

// Once the toast is on screen: its parts named for screen readers (GTK
// would say their types), and, where GTK can, its text announced.
void onToastShown(GtkWidget* title, gpointer) {
    const char* text = static_cast<const char*>(g_object_get_data(G_OBJECT(title), "korvel-text"));
    auto* pill = gtk_widget_get_ancestor(title, g_type_from_name("AdwToastWidget"));
    if (!text || !pill)
        return;
    AccessibleNames::name(pill, text);
    for (auto* child = gtk_widget_get_first_child(pill); child;
         child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_BUTTON(child) && !gtk_widget_is_ancestor(title, child) && child != title)
            AccessibleNames::name(child, PageDownloads::kDismiss);
#if GTK_CHECK_VERSION(4, 14, 0)
    // Newer than the 4.8 the build is held to, on purpose: only where GTK has it.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_accessible_announce(GTK_ACCESSIBLE(title), text,
                            GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_MEDIUM);
    G_GNUC_END_IGNORE_DEPRECATIONS
#endif
}

// The toast's custom title: an alert to screen readers, which they read
// as it appears, saying `text`.
GtkWidget* toastTitle(const std::string& text) {
    auto* box =
        GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL, "spacing", 4,
                                "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr));
    AccessibleNames::name(box, text.c_str());
    g_object_set_data_full(G_OBJECT(box), "korvel-text", g_strdup(text.c_str()), g_free);
    g_signal_connect(box, "map", G_CALLBACK(onToastShown), nullptr);
    gtk_box_append(GTK_BOX(box), titleLabel(text));
    return box;
}

} // namespace

// The view gets only a weak pointer, so the caller must keep the returned one: once it is dropped,
// new downloads of this view are cancelled. Attaching again to the same view replaces the earlier
// entry.
std::shared_ptr<PageDownloads> PageDownloads::attach(WebKitWebView* view, UserAsked userAsked,
                                                     AdwToastOverlay* toasts, Open open) {
    std::shared_ptr<PageDownloads> downloads(
        new PageDownloads(view, std::move(userAsked), toasts, std::move(open)));
    g_object_set_data_full(G_OBJECT(view), kKey, new std::weak_ptr<PageDownloads>(downloads),
                           forget);
    return downloads;
}

PageDownloads::PageDownloads(WebKitWebView* view, UserAsked userAsked, AdwToastOverlay* toasts,
                             Open open)
    : view_(view), userAsked_(std::move(userAsked)), toasts_(toasts), open_(std::move(open)) {
    menu_ = connectSignal<&PageDownloads::onContextMenu>(view, "context-menu", this);
}

std::string PageDownloads::savedText(const std::string& name) {
    return "已保存 " + shown(name);
}

std::string PageDownloads::failedText(const std::string& name, std::string_view reason) {
    return shown(name) + " 下载失败：" + std::string(reason);
}

// A negative percent means unknown and leaves the number out: 42 gives "… 42%", -1 ends at the
// "…".
std::string PageDownloads::progressText(const std::string& name, int percent) {
    auto text = "正在下载 " + shown(name) + "…";
    if (percent >= 0)
        text += " " + std::to_string(percent) + "%";
    return text;
}

PageDownloads::~PageDownloads() {
    // The two connections that carry a plain `this` go first. Of the downloads, only one still
    // waiting for a place is cancelled; one that already has its path runs on, and its Watch finds
    // the page expired and stays silent.
    progressWatch_ = {};
    menu_ = {};
    if (progress_)
        adw_toast_dismiss(progress_.get());
    if (chooser_)
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser_.get()));
    if (pending_)
        webkit_download_cancel(pending_.get());
}

void PageDownloads::guard(WebKitNetworkSession* session) {
    // Shared by the whole process: after the first call, later ones do nothing, even with another
    // session. A second handler would pass each download to take() twice, and the second pass
    // would find it pending and cancel it.
    static bool guarded = false;
    if (guarded)
        return;
    guarded = true;
    // The session lives as long as the process: nothing to disconnect.
    g_signal_connect(session, "download-started", G_CALLBACK(&PageDownloads::onStarted), nullptr);
}

void PageDownloads::onStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    auto* view = webkit_download_get_web_view(download);
    auto* owner =
        view ? static_cast<std::weak_ptr<PageDownloads>*>(g_object_get_data(G_OBJECT(view), kKey))
             : nullptr;
    // The lock also keeps the object alive while take() runs.
    auto downloads = owner ? owner->lock() : nullptr;
    if (!downloads) {
        webkit_download_cancel(download);
        return;
    }
    downloads->take(download);
}

void PageDownloads::take(WebKitDownload* download) {
    auto* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // One question at a time, and only for what the user clicked or chose
    // in the link's menu.
    const bool fromMenu = uri && !menuLink_.empty() && menuLink_ == uri;
    // A link chosen in the menu passes without asking userAsked_, and while another download is
    // pending nothing is asked at all.
    if (pending_ || !uri || !(fromMenu || userAsked_(uri))) {
        webkit_download_cancel(download);
        return;
    }
    // The menu choice counts once; the same address needs a new right-click or the user's click to
    // download again.
    if (fromMenu)
        menuLink_.clear();
    pending_ = GObjectPtr<WebKitDownload>::ref(download);
    // However it ends, it is no longer waiting for a place: a failure
    // before the engine asks must not hold up every later download.
    auto watch = std::make_shared<Watch>(
        Watch{weak_from_this(),
              [weak = weak_from_this()](WebKitDownload* d, const GError* error) {
                  if (auto self = weak.lock())
                      self->ended(d, error);
              },
              download,
              {}});
    // Both signals share one Watch, so the error kept by "failed" is there when "finished" reads
    // it.
    connectSignalOwned<&Watch::onFailed>(download, "failed", watch);
    connectSignalOwned<&Watch::onFinished>(download, "finished", watch);
    connectSignalOwned<&Destination::onDecide>(
        download, "decide-destination",
        std::make_shared<Destination>(
            Destination{weak_from_this(),
                        [weak = weak_from_this()](WebKitDownload* d, const std::string& suggested) {
                            if (auto self = weak.lock())
                                self->choose(d, suggested);
                        },
                        download}));
}

void PageDownloads::choose(WebKitDownload* download, const std::string& suggested) {
    if (download != pending_.get()) {
        webkit_download_cancel(download);
        return;
    }
    auto view = view_.lock();
    auto* parent = view ? GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view.get()))) : nullptr;
    auto* chooser = gtk_file_chooser_native_new(kSaveTitle, parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                "保存", "取消");
    chooser_ = GObjectPtr<GtkFileChooserNative>::adopt(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto folder = GObjectPtr<GFile>::adopt(g_file_new_for_path(AppDirs::saveFolder().c_str()));
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.get(), nullptr);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser),
                                      ShareRules::safeName(suggested).c_str());
    struct Answer {
        std::weak_ptr<PageDownloads> page;
        void onResponse(int response) {
            if (auto self = page.lock())
                self->chosen(response);
        }
    };
    connectSignalOwned<&Answer::onResponse>(chooser, "response",
                                            std::make_shared<Answer>(Answer{weak_from_this()}));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void PageDownloads::chosen(int response) {
    // Empties the slot at once: the next download may ask, and if this one is cancelled below,
    // ended() no longer takes it for a waiting one.
    auto download = std::move(pending_);
    GObjectPtr<GFile> target;
    if (response == GTK_RESPONSE_ACCEPT && chooser_)
        target =
            GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser_.get())));
    // Released only after the chosen file has been read from it.
    chooser_.reset();
    if (!download)
        return;
    // Null when the user cancelled, and also for a place without a local path. Either way the
    // download is cancelled. The path belongs to `target` and must not outlive it.
    const char* path = target ? g_file_peek_path(target.get()) : nullptr;
    if (!path) {
        webkit_download_cancel(download.get());
        return;
    }
    // The save dialog has already asked before replacing a file.
    webkit_download_set_allow_overwrite(download.get(), TRUE);
    // This is the answer onDecide() promised the engine, so overwriting has to be allowed before
    // it.
    webkit_download_set_destination(download.get(), path);
    showProgress(download.get());
}

// One progress toast at a time: a newer download takes it over, while the older one goes on
// without and still gets its closing toast through its Watch.
void PageDownloads::showProgress(WebKitDownload* download) {
    auto overlay = toasts_.lock();
    if (!overlay)
        return;
    if (progress_)
        adw_toast_dismiss(progress_.get());
    running_ = GObjectPtr<WebKitDownload>::ref(download);
    shownPercent_ = -1;
    // The overlay takes over the reference that adw_toast_new() gives, so `progress_` needs one of
    // its own to dismiss the toast later.
    progress_ = GObjectPtr<AdwToast>::ref(adw_toast_new(""));
    adw_toast_set_timeout(progress_.get(), 0); // until it ends
    auto* title = titleLabel("");
    progressTitle_.set(GTK_LABEL(title));
    adw_toast_set_custom_title(progress_.get(), title);
    progressWatch_ =
        connectSignal<&PageDownloads::onProgress>(download, "notify::estimated-progress", this);
    // The signal comes only on a change; this first call fills the title before the toast appears.
    onProgress(nullptr);
    adw_toast_overlay_add_toast(overlay.get(), progress_.get());
}

void PageDownloads::onProgress(GParamSpec*) {
    if (!running_ || !progress_)
        return;
    // A size the server did not give has no percent.
    auto* response = webkit_download_get_response(running_.get());
    const bool known = response && webkit_uri_response_get_content_length(response) > 0;
    // The fraction is cut, not rounded: 0.425 shows as 42, and 100 appears only when the estimate
    // is complete.
    const int percent =
        known ? int(webkit_download_get_estimated_progress(running_.get()) * 100.0) : -1;
    // Many signals fall within one percent, and the label is set only when the number changes. An
    // unknown size passes each time, so the first call writes its text although -1 equals the
    // starting value.
    if (percent == shownPercent_ && shownPercent_ != -1)
        return;
    shownPercent_ = percent;
    if (auto title = progressTitle_.lock())
        gtk_label_set_text(title.get(), progressText(nameOf(running_.get()), percent).c_str());
}

gboolean PageDownloads::onContextMenu(WebKitContextMenu*, WebKitHitTestResult* hit) {
    const char* link = hit && webkit_hit_test_result_context_is_link(hit)
                           ? webkit_hit_test_result_get_link_uri(hit)
                           : nullptr;
    // Remembers the link under the latest right-click for take() to compare with; a right-click
    // elsewhere clears it.
    menuLink_ = link ? link : "";
    return FALSE; // the menu shows as it is
}

void PageDownloads::showFolder(const std::string& fileUri) {
    // The file manager shows the file selected in its folder; without one
    // on the bus, the folder is handed to the system.
    struct Call {
        Open open;
        std::string folder;
        std::string file;
    };
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(fileUri.c_str()));
    auto parent = GObjectPtr<GFile>::adopt(g_file_get_parent(file.get()));
    // Holds copies of all it needs, so the two asynchronous steps can finish after this object is
    // gone. Without a parent folder the file's own address stands in.
    auto* call =
        new Call{open_, parent ? takeString(g_file_get_uri(parent.get())) : fileUri, fileUri};
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            // Owns the call from here, so the early return frees it; otherwise release() below
            // passes it on to the reply's callback.
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
            if (!bus) {
                if (call->open)
                    call->open(call->folder);
                return;
            }
            // The "^as" format reads the array up to the null and copies it at once, so a local
            // array is enough.
            const char* items[] = {call->file.c_str(), nullptr};
            g_dbus_connection_call(
                bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""),
                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                [](GObject* source, GAsyncResult* reply, gpointer data) {
                    const std::unique_ptr<Call> call(static_cast<Call*>(data));
                    auto* answer =
                        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), reply, nullptr);
                    // Only the arrival of a reply counts, not its content. An error, or no answer
                    // within 5000 ms, leads to opening the folder instead.
                    if (answer) {
                        g_variant_unref(answer);
                        return;
                    }
                    if (call->open)
                        call->open(call->folder);
                },
                call.release());
        },
        call);
}

void PageDownloads::ended(WebKitDownload* download, const GError* error) {
    // Progress is cleared only if this download owns it; the end of an older one must not take
    // down the toast of a newer one.
    if (download == running_.get()) {
        progressWatch_ = {};
        running_.reset();
        if (progress_)
            adw_toast_dismiss(progress_.get());
        progress_.reset();
    }
    // Ended before a place was chosen: the dialog is closed, as its answer would have nothing left
    // to save, and the slot is free again.
    if (download == pending_.get()) {
        pending_.reset();
        if (chooser_)
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser_.get()));
        chooser_.reset();
    }
    // Cancelled here or by the user in the save dialog: nothing to tell.
    if (error &&
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        return;
    if (error) {
        // The network's state is read now, at the failure, so the reason can tell a lost
        // connection apart. The empty address gives a toast without buttons.
        const bool online =
            g_network_monitor_get_network_available(g_network_monitor_get_default());
        toast(failedText(nameOf(download), DownloadFailure::reason(kindOf(error), online)), {});
        return;
    }
    const char* destination = webkit_download_get_destination(download);
    // Without a destination there is no saved file to name or open. The path is turned into a file
    // URI below, the form both toast buttons work with.
    if (!destination)
        return;
    toast(savedText(nameOf(download)),
          takeString(g_filename_to_uri(destination, nullptr, nullptr)));
}

void PageDownloads::toast(const std::string& title, const std::string& openUri) {
    auto overlay = toasts_.lock();
    if (!overlay)
        return;
    // The title is markup here: a file's name is shown as it is.
    auto* toast = adw_toast_new(takeString(g_markup_escape_text(title.c_str(), -1)).c_str());
    auto* shown = toastTitle(title);
    adw_toast_set_custom_title(toast, shown);
    if (!openUri.empty() && open_) {
        // The answers under the name, in the order they are shown and Tab
        // takes them, so the name keeps the toast's width at phone size.
        auto* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        auto* open = gtk_button_new_with_label(kOpen);
        auto* folder = gtk_button_new_with_label(kShowFolder);
        for (auto* button : {open, folder}) {
            gtk_widget_add_css_class(button, "flat");
            gtk_box_append(GTK_BOX(row), button);
        }
        gtk_box_append(GTK_BOX(shown), row);
        auto opener = std::make_shared<OpenAndDismiss>();
        opener->open = open_;
        opener->uri = openUri;
        opener->toast.set(toast);
        connectSignalOwned<&OpenAndDismiss::onClicked>(open, "clicked", opener);
        auto show = std::make_shared<ShowFolder>();
        show->show = [weak = weak_from_this(), openUri] {
            if (auto self = weak.lock())
                self->showFolder(openUri);
        };
        connectSignalOwned<&ShowFolder::onClicked>(folder, "clicked", show);
    }
    adw_toast_overlay_add_toast(overlay.get(), toast);
}

} // namespace korvel
