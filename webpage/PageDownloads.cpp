#include "webpage/PageDownloads.h"

#include "platform/Signal.h"
#include "services/ShareRules.h"

namespace korvel {
namespace {

constexpr const char* kKey = "korvel-page-downloads";

void forget(gpointer data) {
    delete static_cast<std::weak_ptr<PageDownloads>*>(data);
}

// Waits for the engine to ask where a taken download goes; owned by the
// download.
struct Destination {
    std::weak_ptr<PageDownloads> page;
    std::function<void(WebKitDownload*, const std::string&)> choose;
    WebKitDownload* download;
    gboolean onDecide(const char* suggested) {
        if (page.expired()) {
            webkit_download_cancel(download);
            return TRUE;
        }
        choose(download, suggested ? suggested : "");
        return TRUE; // answered later, when the user has chosen
    }
};

} // namespace

std::shared_ptr<PageDownloads> PageDownloads::attach(WebKitWebView* view, UserAsked userAsked) {
    std::shared_ptr<PageDownloads> downloads(new PageDownloads(view, std::move(userAsked)));
    g_object_set_data_full(G_OBJECT(view), kKey, new std::weak_ptr<PageDownloads>(downloads),
                           forget);
    return downloads;
}

PageDownloads::PageDownloads(WebKitWebView* view, UserAsked userAsked)
    : view_(view), userAsked_(std::move(userAsked)) {}

PageDownloads::~PageDownloads() {
    if (chooser_)
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser_.get()));
    if (pending_)
        webkit_download_cancel(pending_.get());
}

void PageDownloads::guard(WebKitNetworkSession* session) {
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
    // One question at a time, and only for what the user clicked.
    if (pending_ || !uri || !userAsked_(uri)) {
        webkit_download_cancel(download);
        return;
    }
    pending_ = GObjectPtr<WebKitDownload>::ref(download);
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
    auto download = std::move(pending_);
    GObjectPtr<GFile> target;
    if (response == GTK_RESPONSE_ACCEPT && chooser_)
        target =
            GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser_.get())));
    chooser_.reset();
    if (!download)
        return;
    const char* path = target ? g_file_peek_path(target.get()) : nullptr;
    if (!path) {
        webkit_download_cancel(download.get());
        return;
    }
    // The save dialog has already asked before replacing a file.
    webkit_download_set_allow_overwrite(download.get(), TRUE);
    webkit_download_set_destination(download.get(), path);
}

} // namespace korvel
