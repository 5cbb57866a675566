#include "services/SaveCopy.h"

#include "platform/AppDirs.h"
#include "platform/GObjectPtr.h"
#include "platform/Signal.h"
#include "services/FailureNotice.h"
#include "services/FailureReason.h"

#include <adwaita.h>

#include <memory>

namespace korvel {
namespace {

constexpr const char* kTitle = "另存为…";
constexpr const char* kAccept = "保存";
constexpr const char* kCancel = "取消";
constexpr const char* kNotSaved = "文件没存成";
constexpr const char* kReason = "原因：";

// One offer: the save dialog while it shows, then the copy while it runs.
class Copy : public std::enable_shared_from_this<Copy> {
  public:
    Copy(GtkWindow* parent, const std::string& path)
        : over_(parent), file_(GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()))) {}

    void show() {
        GObjectPtr<GtkWindow> parent;
        over_.still(parent);
        auto* saver = gtk_file_chooser_native_new(kTitle, parent.get(),
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, kAccept, kCancel);
        saver_ = GObjectPtr<GtkFileChooserNative>::adopt(saver);
        auto folder = GObjectPtr<GFile>::adopt(g_file_new_for_path(AppDirs::saveFolder().c_str()));
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(saver), folder.get(), nullptr);
        GCharPtr name(g_file_get_basename(file_.get()));
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(saver), name.get());
        connectSignalOwned<&Copy::onResponse>(saver, "response", shared_from_this());
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(saver));
    }

    void onResponse(int response) {
        // `saver_` is empty once an answer has been handled, so a second response cannot start
        // another copy.
        if (!saver_)
            return;
        if (response == GTK_RESPONSE_ACCEPT) {
            // The overwrite flag below lets the copy replace a file already at the target; without
            // it GIO would fail with G_IO_ERROR_EXISTS.
            auto target =
                GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(saver_.get())));
            // Off the main thread: the place may be slow to write.
            if (target)
                g_file_copy_async(file_.get(), target.get(), G_FILE_COPY_OVERWRITE,
                                  G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr, &Copy::copied,
                                  new std::shared_ptr<Copy>(shared_from_this()));
        }
        // The save dialog lets go of this copy once it is finalized.
        saver_.reset();
    }

  private:
    static void copied(GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the heap-allocated pointer made in `onResponse`, so it is freed on every way
        // out, and this object with it if nothing else holds it.
        const std::unique_ptr<std::shared_ptr<Copy>> self(
            static_cast<std::shared_ptr<Copy>*>(data));
        GErrorPtr error;
        // GIO's own text names both paths and is in English.
        if (!g_file_copy_finish(G_FILE(source), result, GErrorOut(error)))
            (*self)->tell(error ? FailureReason::of(error->domain, error->code)
                                : std::string(FailureReason::kUnknown));
    }

    void tell(const std::string& reason) { over_.show(kNotSaved, kReason + reason); }

    FailureNotice over_;
    GObjectPtr<GFile> file_;
    GObjectPtr<GtkFileChooserNative> saver_; // nothing else holds it while it shows
};

} // namespace

void SaveCopy::offer(GtkWindow* parent, const std::string& path) {
    std::make_shared<Copy>(parent, path)->show();
}

} // namespace korvel
