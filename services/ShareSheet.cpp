#include "services/ShareSheet.h"

#include "platform/GObjectPtr.h"
#include "platform/Signal.h"
#include "services/SaveCopy.h"

#include <adwaita.h>

#include <memory>

namespace korvel {
namespace {

// The file and what the sheet's choices do with it; owned by whichever of
// the sheet and its application chooser is still showing.
class Choice : public std::enable_shared_from_this<Choice> {
  public:
    Choice(GtkWindow* parent, std::string path)
        : parent_(parent), path_(std::move(path)),
          file_(GObjectPtr<GFile>::adopt(g_file_new_for_path(path_.c_str()))) {}

    void onSheet(const char* response) {
        if (g_strcmp0(response, "open") == 0)
            chooseApplication();
        else if (g_strcmp0(response, "save") == 0)
            SaveCopy::offer(parent_, path_);
    }

    void onApplication(int response) {
        auto chooser = chooser_.lock();
        if (!chooser)
            return;
        if (response == GTK_RESPONSE_OK) {
            auto app = GObjectPtr<GAppInfo>::adopt(
                gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(chooser.get())));
            if (app) {
                GList files = {file_.get(), nullptr, nullptr};
                g_app_info_launch(app.get(), &files, nullptr, nullptr);
            }
        }
        gtk_window_destroy(GTK_WINDOW(chooser.get()));
    }

  private:
    void chooseApplication() {
        // The type is known from the name the shell gave the file, so the
        // list is there at once, with the type's default application first.
        GCharPtr name(g_file_get_basename(file_.get()));
        GCharPtr type(g_content_type_guess(name.get(), nullptr, 0, nullptr));
        auto* chooser =
            gtk_app_chooser_dialog_new_for_content_type(parent_, GTK_DIALOG_MODAL, type.get());
        gtk_app_chooser_dialog_set_heading(GTK_APP_CHOOSER_DIALOG(chooser), name.get());
        auto* list = gtk_app_chooser_dialog_get_widget(GTK_APP_CHOOSER_DIALOG(chooser));
        gtk_app_chooser_widget_set_show_default(GTK_APP_CHOOSER_WIDGET(list), TRUE);
        gtk_app_chooser_widget_set_show_fallback(GTK_APP_CHOOSER_WIDGET(list), TRUE);
        chooser_.set(chooser);
        connectSignalOwned<&Choice::onApplication>(chooser, "response", shared_from_this());
        gtk_window_present(GTK_WINDOW(chooser));
    }

    GtkWindow* parent_;
    std::string path_;
    GObjectPtr<GFile> file_;
    GWeakPtr<GtkWidget> chooser_; // the window list holds it while it shows
};

} // namespace

GtkWidget* ShareSheet::present(GtkWindow* parent, const std::string& path) {
    GCharPtr name(g_path_get_basename(path.c_str()));
    auto* sheet = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent, name.get(), nullptr));
    adw_message_dialog_add_responses(sheet, "cancel", "取消", "save", "另存为…", "open",
                                     "用其他应用打开", nullptr);
    adw_message_dialog_set_response_appearance(sheet, "open", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_close_response(sheet, "cancel");
    // A chooser the sheet opens holds the choice too, past the sheet's end.
    auto choice = std::make_shared<Choice>(parent, path);
    connectSignalOwned<&Choice::onSheet>(sheet, "response", choice);
    gtk_window_present(GTK_WINDOW(sheet));
    return GTK_WIDGET(sheet);
}

} // namespace korvel
