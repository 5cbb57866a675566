#pragma once

// Small RAII helpers for the C world of GLib, GTK, WebKit and libsoup.

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace korvel {

// Owning pointer to a GObject (or anything g_object_ref/unref handles).
// adopt() takes over a reference the caller owns (transfer full); ref()
// adds one (transfer none, and sinks floating references).
template <typename T> class GObjectPtr {
  public:
    GObjectPtr() = default;
    GObjectPtr(std::nullptr_t) {}
    ~GObjectPtr() { reset(); }

    static GObjectPtr adopt(T* p) {
        GObjectPtr r;
        r.p_ = p;
        return r;
    }
    static GObjectPtr ref(T* p) {
        GObjectPtr r;
        if (p)
            r.p_ = static_cast<T*>(g_object_ref_sink(p));
        return r;
    }

    GObjectPtr(const GObjectPtr& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
    GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    void reset() {
        if (auto* p = std::exchange(p_, nullptr))
            g_object_unref(p);
    }
    T* release() { return std::exchange(p_, nullptr); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// A weak reference to a GObject that is safe to read from the thread that
// owns the object; lock() gives a strong pointer or null once it is gone.
template <typename T> class GWeakPtr {
  public:
    GWeakPtr() { g_weak_ref_init(&ref_, nullptr); }
    explicit GWeakPtr(T* p) { g_weak_ref_init(&ref_, p); }
    ~GWeakPtr() { g_weak_ref_clear(&ref_); }
    GWeakPtr(const GWeakPtr&) = delete;
    GWeakPtr& operator=(const GWeakPtr&) = delete;

    void set(T* p) { g_weak_ref_set(&ref_, p); }
    GObjectPtr<T> lock() const {
        return GObjectPtr<T>::adopt(static_cast<T*>(g_weak_ref_get(const_cast<GWeakRef*>(&ref_))));
    }

  private:
    GWeakRef ref_;
};

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GBytesDeleter {
    void operator()(GBytes* b) const { g_bytes_unref(b); }
};
struct GUriDeleter {
    void operator()(GUri* u) const { g_uri_unref(u); }
};
struct GSourceDeleter {
    void operator()(GSource* s) const { g_source_unref(s); }
};
struct GMainContextDeleter {
    void operator()(GMainContext* c) const { g_main_context_unref(c); }
};
struct GHashTableDeleter {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct GMainLoopDeleter {
    void operator()(GMainLoop* l) const { g_main_loop_unref(l); }
};
struct GVariantDeleter {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct GDateTimeDeleter {
    void operator()(GDateTime* d) const { g_date_time_unref(d); }
};
struct GStrvDeleter {
    void operator()(gchar** v) const { g_strfreev(v); }
};
struct GSettingsSchemaDeleter {
    void operator()(GSettingsSchema* s) const { g_settings_schema_unref(s); }
};
struct GSettingsSchemaSourceDeleter {
    void operator()(GSettingsSchemaSource* s) const { g_settings_schema_source_unref(s); }
};
// Lists that own their items, each freed with `FreeItem`.
template <auto FreeItem> struct GListDeleter {
    void operator()(GList* l) const {
        g_list_free_full(l, reinterpret_cast<GDestroyNotify>(FreeItem));
    }
};
template <auto FreeItem> struct GSListDeleter {
    void operator()(GSList* l) const {
        g_slist_free_full(l, reinterpret_cast<GDestroyNotify>(FreeItem));
    }
};
// The C types of the libraries built on GLib (libsoup, libsecret, GTK,
// WebKit), whose headers this one leaves out: freed with `Free`, as in
// `std::unique_ptr<SoupCookie, FreeWith<soup_cookie_free>>`.
template <auto Free> struct FreeWith {
    template <typename T> void operator()(T* p) const { Free(p); }
};

using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;
using GUriPtr = std::unique_ptr<GUri, GUriDeleter>;
using GSourcePtr = std::unique_ptr<GSource, GSourceDeleter>;
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextDeleter>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopDeleter>;
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableDeleter>;
using GDateTimePtr = std::unique_ptr<GDateTime, GDateTimeDeleter>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;
using GSettingsSchemaPtr = std::unique_ptr<GSettingsSchema, GSettingsSchemaDeleter>;
using GSettingsSchemaSourcePtr =
    std::unique_ptr<GSettingsSchemaSource, GSettingsSchemaSourceDeleter>;
// Holds a GVariant; wrap new (floating) ones with sinkVariant().
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

// Takes the floating reference of a new GVariant (or adds one to a
// non-floating one), so that a callee that only borrows it cannot leak it.
inline GVariantPtr sinkVariant(GVariant* v) {
    return GVariantPtr(v ? g_variant_ref_sink(v) : nullptr);
}

// Out-parameter helper: `fn(..., GErrorOut(err))` fills a GErrorPtr.
class GErrorOut {
  public:
    explicit GErrorOut(GErrorPtr& target) : target_(target) {}
    ~GErrorOut() { target_.reset(raw_); }
    operator GError**() { return &raw_; }

  private:
    GErrorPtr& target_;
    GError* raw_ = nullptr;
};

// Takes ownership of a g_malloc'ed string and returns it as std::string.
inline std::string takeString(char* s) {
    GCharPtr owned(s);
    return owned ? std::string(owned.get()) : std::string();
}

} // namespace korvel
