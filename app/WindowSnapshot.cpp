#include "app/WindowSnapshot.h"

#include "platform/GObjectPtr.h"

namespace korvel {

bool WindowSnapshot::savePng(GtkWidget* widget, const std::string& path, std::string& error) {
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    auto* native = gtk_widget_get_native(widget);
    if (width <= 0 || height <= 0 || !native) {
        error = "the window is not shown";
        return false;
    }
    auto paintable = GObjectPtr<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
    auto* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node) {
        error = "nothing was drawn";
        return false;
    }
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    auto texture = GObjectPtr<GdkTexture>::adopt(
        gsk_renderer_render_texture(gtk_native_get_renderer(native), node, &area));
    gsk_render_node_unref(node);
    if (!texture || !gdk_texture_save_to_png(texture.get(), path.c_str())) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace korvel
