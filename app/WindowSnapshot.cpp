#include "app/WindowSnapshot.h"

#include "platform/GObjectPtr.h"

#include <algorithm>
#include <memory>

namespace korvel {
namespace {

using RenderNodePtr = std::unique_ptr<GskRenderNode, FreeWith<gsk_render_node_unref>>;

} // namespace

void WindowSnapshot::save(GtkWidget* window, WebKitWebView* page, const std::string& path,
                          std::function<void(const std::string&)> done) {
    if (!page || !gtk_widget_is_drawable(GTK_WIDGET(page))) {
        done(write(window, nullptr, nullptr, path));
        return;
    }
    struct Request {
        GObjectPtr<GtkWidget> window;
        std::string path;
        std::function<void(const std::string&)> done;
    };
    // The request keeps a reference to the window until the engine answers; the callback takes it
    // back into a unique_ptr, which frees it on return.
    auto* request = new Request{GObjectPtr<GtkWidget>::ref(window), path, std::move(done)};
    webkit_web_view_get_snapshot(
        page, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Request> request(static_cast<Request*>(data));
            // A failed snapshot gives null here, and write then saves the window's own rendering
            // alone.
            auto content = GObjectPtr<GdkTexture>::adopt(
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
            request->done(
                write(request->window.get(), GTK_WIDGET(source), content.get(), request->path));
        },
        request);
}

std::string WindowSnapshot::write(GtkWidget* window, GtkWidget* page, GdkTexture* content,
                                  const std::string& path) {
    const int width = gtk_widget_get_width(window);
    const int height = gtk_widget_get_height(window);
    auto* native = gtk_widget_get_native(window);
    if (width <= 0 || height <= 0 || !native)
        return "the window is not shown";

    // At the display's scale, as the window is shown: a picture of a HiDPI
    // screen at half its pixels would be blurred.
    const int scale = std::max(1, gtk_widget_get_scale_factor(window));
    auto paintable = GObjectPtr<GdkPaintable>::adopt(gtk_widget_paintable_new(window));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    // Everything recorded after this stays in logical units: at scale 2 an 800 x 600 window fills
    // 1600 x 1200 pixels, the area rendered below.
    gtk_snapshot_scale(snapshot, float(scale), float(scale));
    gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
    graphene_rect_t bounds;
    if (content && page && gtk_widget_compute_bounds(page, window, &bounds))
        gtk_snapshot_append_texture(snapshot, content, &bounds);
    // Frees the snapshot and hands over its node, which is null when nothing was recorded.
    const RenderNodePtr node(gtk_snapshot_free_to_node(snapshot));
    if (!node)
        return "nothing was drawn";

    const graphene_rect_t area =
        GRAPHENE_RECT_INIT(0, 0, float(width * scale), float(height * scale));
    auto texture = GObjectPtr<GdkTexture>::adopt(
        gsk_renderer_render_texture(gtk_native_get_renderer(native), node.get(), &area));
    if (!texture || !gdk_texture_save_to_png(texture.get(), path.c_str()))
        return "cannot write " + path;
    return {};
}

} // namespace korvel
