#include "services/ShareSheet.h"

#include "platform/GObjectPtr.h"
#include "platform/Signal.h"
#include "services/FailureNotice.h"
#include "services/FailureReason.h"
#include "services/SaveCopy.h"
#include "shellkit/AccessibleNames.h"

#include <adwaita.h>

#include <memory>

namespace korvel {
namespace {

constexpr const char* kAbout = "用其他应用打开这个文件，或者另存一份。";
constexpr const char* kNotOpened = "应用没能打开这个文件";
constexpr const char* kReason = "原因：";

// The file and what the sheet's choices do with it; owned by whichever of
// the sheet, its application chooser and the launch is still under way.
// The window is held weakly: it may close while they show.
class Choice : public std::enable_shared_from_this<Choice> {
  public:
    Choice(GtkWindow* parent, std::string path)
        : over_(parent), path_(std::move(path)),
          file_(GObjectPtr<GFile>::adopt(g_file_new_for_path(path_.c_str()))) {}

    void onSheet(const char* response) {
        GObjectPtr<GtkWindow> parent;
        if (!over_.still(parent))
            return;
        if (g_strcmp0(response, "open") == 0)
            chooseApplication(parent.get());
        else if (g_strcmp0(response, "save") == 0)
            SaveCopy::offer(parent.get(), path_);
    }

    void onApplication(int response) {
        auto chooser = chooser_.lock();
        if (!chooser)
            return;
        if (response == GTK_RESPONSE_OK) {
            auto app = GObjectPtr<GAppInfo>::adopt(
                gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(chooser.get())));
            if (app)
                launch(app.get());
        }
        gtk_window_destroy(GTK_WINDOW(chooser.get()));
    }

  private:
    void chooseApplication(GtkWindow* parent) {
        // The type is known from the name the shell gave the file, so the
        // list is there at once, with the type's default application first.
        GCharPtr name(g_file_get_basename(file_.get()));
        GCharPtr type(g_content_type_guess(name.get(), nullptr, 0, nullptr));
        auto* chooser =
            gtk_app_chooser_dialog_new_for_content_type(parent, GTK_DIALOG_MODAL, type.get());
        gtk_app_chooser_dialog_set_heading(GTK_APP_CHOOSER_DIALOG(chooser), name.get());
        auto* list = gtk_app_chooser_dialog_get_widget(GTK_APP_CHOOSER_DIALOG(chooser));
        gtk_app_chooser_widget_set_show_default(GTK_APP_CHOOSER_WIDGET(list), TRUE);
        gtk_app_chooser_widget_set_show_fallback(GTK_APP_CHOOSER_WIDGET(list), TRUE);
        chooser_.set(chooser);
        connectSignalOwned<&Choice::onApplication>(chooser, "response", shared_from_this());
        gtk_window_present(GTK_WINDOW(chooser));
    }

    // Started without waiting on it (an application on the bus may be slow
    // to answer); one that does not start is told over the window.
    void launch(GAppInfo* app) {
        GObjectPtr<GtkWindow> parent;
        over_.still(parent);
        auto* display =
            parent ? gtk_widget_get_display(GTK_WIDGET(parent.get())) : gdk_display_get_default();
        auto context = display ? GObjectPtr<GdkAppLaunchContext>::adopt(
                                     gdk_display_get_app_launch_context(display))
                               : nullptr;
        GCharPtr uri(g_file_get_uri(file_.get()));
        GList uris = {uri.get(), nullptr, nullptr};
        g_app_info_launch_uris_async(app, &uris, G_APP_LAUNCH_CONTEXT(context.get()), nullptr,
                                     &Choice::launched,
                                     new std::shared_ptr<Choice>(shared_from_this()));
    }

    static void launched(GObject* app, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::shared_ptr<Choice>> self(
            static_cast<std::shared_ptr<Choice>*>(data));
        GErrorPtr error;
        if (g_app_info_launch_uris_finish(G_APP_INFO(app), result, GErrorOut(error)))
            return;
        // GIO's own text names the file's path and is in English.
        (*self)->over_.show(kNotOpened,
                            kReason + (error ? FailureReason::of(error->domain, error->code)
                                             : std::string(FailureReason::kUnknown)));
    }

    FailureNotice over_; // a sheet without a window from the start is a window of its own
    std::string path_;
    GObjectPtr<GFile> file_;
    GWeakPtr<GtkWidget> chooser_; // the window list holds it while it shows
};

} // namespace

GtkWidget* ShareSheet::present(GtkWindow* parent, const std::string& path) {
    GCharPtr name(g_path_get_basename(path.c_str()));
    auto* sheet = ADW_MESSAGE_DIALOG(
        g_object_new(ADW_TYPE_MESSAGE_DIALOG, "accessible-role", GTK_ACCESSIBLE_ROLE_DIALOG,
                     "transient-for", parent, "heading", name.get(), "body", kAbout, nullptr));
    AccessibleNames::describe(GTK_WIDGET(sheet), kAbout);
    adw_message_dialog_add_responses(sheet, "cancel", "取消", "save", "另存为…", "open",
                                     "用其他应用打开", nullptr);
    adw_message_dialog_set_response_appearance(sheet, "open", ADW_RESPONSE_SUGGESTED);
    // Return picks an application, which changes nothing until one is
    // chosen; Escape cancels. The sheet opens with that choice focused.
    adw_message_dialog_set_default_response(sheet, "open");
    adw_message_dialog_set_close_response(sheet, "cancel");
    // A chooser the sheet opens holds the choice too, past the sheet's end.
    auto choice = std::make_shared<Choice>(parent, path);
    connectSignalOwned<&Choice::onSheet>(sheet, "response", choice);
    AccessibleNames::tidy(GTK_WIDGET(sheet), nullptr, "回答");
    gtk_window_present(GTK_WINDOW(sheet));
    return GTK_WIDGET(sheet);
}

} // namespace korvel
