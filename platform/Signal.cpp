/*
 * Checks a handler's shape against the signal's registration before it is connected, because
 * GObject calls handlers through an untyped pointer and would not notice a mismatch itself.
 */
#include "platform/Signal.h"

namespace korvel::signal_detail {

bool fits(gpointer instance, const char* signal, unsigned arity, bool returnsValue) {
    guint id = 0;
    GQuark detail = 0;
    if (!G_IS_OBJECT(instance) ||
        !g_signal_parse_name(signal, G_OBJECT_TYPE(instance), &id, &detail, FALSE)) {
        g_critical("no signal %s on this object", signal);
        return false;
    }
    GSignalQuery query;
    g_signal_query(id, &query);
    // The static-scope flag shares the type id's bits, so it must go before the comparison.
    const bool gives = (query.return_type & ~G_SIGNAL_TYPE_STATIC_SCOPE) != G_TYPE_NONE;
    if (query.n_params != arity || gives != returnsValue) {
        g_critical("handler of %s::%s takes %u parameters%s; the signal has %u%s",
                   G_OBJECT_TYPE_NAME(instance), signal, arity, returnsValue ? " and a result" : "",
                   query.n_params, gives ? " and a result" : "");
        return false;
    }
    return true;
}

} // namespace korvel::signal_detail
