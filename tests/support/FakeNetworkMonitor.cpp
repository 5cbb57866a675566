/*
 * Registers a GObject class that implements GNetworkMonitor and answers from one flag in each
 * instance. The availability and connectivity properties and can_reach read that flag, so they
 * agree. fakeNetworkMonitorSet stores the flag before it emits anything, so a handler that reads
 * the monitor back sees the new state.
 */
#include "FakeNetworkMonitor.h"

namespace {

// GObject reaches its own part through a pointer to the instance, so parent has to stay the first
// field.
struct FakeNetworkMonitor {
    GObject parent;
    gboolean available;
};
struct FakeNetworkMonitorClass {
    GObjectClass parent;
};

// Starts at 1 because GObject reserves property id 0.
enum { kAvailable = 1, kMetered, kConnectivity };

GType fakeNetworkMonitorType();

FakeNetworkMonitor* self(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, fakeNetworkMonitorType(), FakeNetworkMonitor);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec*) {
    auto* monitor = self(object);
    switch (id) {
    case kAvailable:
        g_value_set_boolean(value, monitor->available);
        break;
    case kMetered:
        g_value_set_boolean(value, FALSE);
        break;
    case kConnectivity:
        g_value_set_enum(value, monitor->available ? G_NETWORK_CONNECTIVITY_FULL
                                                   : G_NETWORK_CONNECTIVITY_LOCAL);
        break;
    default:
        break;
    }
}

gboolean canReach(GNetworkMonitor* monitor, GSocketConnectable*, GCancellable*, GError** error) {
    if (self(monitor)->available)
        return TRUE;
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, "off line");
    return FALSE;
}

void initMonitor(gpointer iface, gpointer) {
    static_cast<GNetworkMonitorInterface*>(iface)->can_reach = canReach;
}

// GNetworkMonitor requires GInitable, so the type needs an init even though there is nothing to
// set up.
gboolean initInitable(GInitable*, GCancellable*, GError**) {
    return TRUE;
}

void initInitableIface(gpointer iface, gpointer) {
    static_cast<GInitableIface*>(iface)->init = initInitable;
}

void initClass(gpointer klass, gpointer) {
    auto* objectClass = G_OBJECT_CLASS(klass);
    objectClass->get_property = getProperty;
    // The interface declares these properties; overriding them ties each to the id that
    // getProperty switches on.
    g_object_class_override_property(objectClass, kAvailable, "network-available");
    g_object_class_override_property(objectClass, kMetered, "network-metered");
    g_object_class_override_property(objectClass, kConnectivity, "connectivity");
}

GType fakeNetworkMonitorType() {
    // A type name can be registered once per process, so the static runs the registration on the
    // first call and later calls reuse its result.
    static GType type = [] {
        const GTypeInfo info = {
            sizeof(FakeNetworkMonitorClass), nullptr, nullptr, initClass, nullptr, nullptr,
            sizeof(FakeNetworkMonitor),      0,       nullptr, nullptr};
        const GType t =
            g_type_register_static(G_TYPE_OBJECT, "KorvelFakeNetworkMonitor", &info, GTypeFlags(0));
        const GInterfaceInfo initable = {initInitableIface, nullptr, nullptr};
        // Has to come before the monitor interface, which GObject refuses on a type that lacks its
        // prerequisite.
        g_type_add_interface_static(t, G_TYPE_INITABLE, &initable);
        const GInterfaceInfo monitor = {initMonitor, nullptr, nullptr};
        g_type_add_interface_static(t, G_TYPE_NETWORK_MONITOR, &monitor);
        return t;
    }();
    return type;
}

} // namespace

namespace korvel::test {

GNetworkMonitor* fakeNetworkMonitorNew(bool available) {
    auto* monitor = self(g_object_new(fakeNetworkMonitorType(), nullptr));
    monitor->available = available;
    return G_NETWORK_MONITOR(monitor);
}

void fakeNetworkMonitorSet(GNetworkMonitor* monitor, bool available) {
    auto* fake = self(monitor);
    const bool changed = fake->available != gboolean(available);
    fake->available = available;
    // The property notification goes out for a real change only: setting true twice gives one
    // notify but two "network-changed" signals.
    if (changed)
        g_object_notify(G_OBJECT(monitor), "network-available");
    g_signal_emit_by_name(monitor, "network-changed", gboolean(available));
}

} // namespace korvel::test
