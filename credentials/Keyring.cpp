#include "credentials/Keyring.h"

#include "credentials/KeychainStatus.h"
#include "platform/WorkerThread.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace korvel {
namespace {

constexpr const char* kDefaultCollection = "/org/freedesktop/secrets/aliases/default";

// One keyring call, shared by the waiting caller and the keyring thread: the
// caller may stop waiting and leave; the thread finishes it whenever it can.
struct Call {
    enum class Op { Store, Lookup, Clear };

    Call(Op op, const CredSlot& slot, std::string input)
        : op(op), slot(slot), input(std::move(input)),
          cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

    void finish(int status, std::string bytes = {}) {
        std::lock_guard lock(mutex);
        result.status = status;
        result.bytes = std::move(bytes);
        done = true;
        ready.notify_all();
    }

    const Op op;
    const CredSlot& slot;
    const std::string input;
    const GObjectPtr<GCancellable> cancellable;

    // Used on the keyring thread only.
    GObjectPtr<SecretService> service;
    bool unlockTried = false;
    // What the slot held before a write or clear (read first), so that one
    // the caller stopped waiting for can be undone.
    bool previousRead = false;
    std::optional<std::string> previous;

    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    bool closing = false;   // the keyring is closing: the caller stops waiting
    bool abandoned = false; // the caller stopped waiting
    bool changing = false;  // a write or clear is on its way to the service
    Keyring::Secret result;
};

using CallRef = std::shared_ptr<Call>;

// The keyring thread, started on first use, and the callers waiting on it.
// libsecret's shared service lives on the thread's main context. Never
// destroyed: a caller may still be waiting in a call when the process exits
// and wake while the statics are being destroyed; it then finds the keyring
// closed (Keyring::close) and leaves without touching anything else.
struct Shared {
    std::mutex mutex;
    std::condition_variable left; // a caller has stopped waiting
    WorkerThread* thread = nullptr;
    bool closed = false;
    std::set<Call*> waiting;
};

Shared& shared() {
    static auto* state = new Shared;
    return *state;
}

// Hands `task` to the keyring thread; false, and nothing done, once the
// keyring is closed.
bool postToKeyring(std::function<void()> task) {
    std::lock_guard lock(shared().mutex);
    if (shared().closed)
        return false;
    if (!shared().thread)
        shared().thread = new WorkerThread("korvel-keyring");
    shared().thread->post(std::move(task));
    return true;
}

GHashTablePtr attributesOf(const CredSlot& slot) {
    const std::string account(slot.account);
    return GHashTablePtr(
        secret_attributes_build(&Keyring::schema(), "account", account.c_str(), nullptr));
}

// Completions get the call as a heap-held reference, released here.
CallRef take(gpointer data) {
    std::unique_ptr<CallRef> held(static_cast<CallRef*>(data));
    return std::move(*held);
}

gpointer hold(const CallRef& call) {
    return new CallRef(call);
}

void start(const CallRef& call);
void change(const CallRef& call);

// A write or clear starts with reading what the slot holds; a lookup ends
// there.
void afterRead(const CallRef& call, std::optional<std::string> bytes) {
    if (call->op == Call::Op::Lookup) {
        if (bytes)
            call->finish(KeychainStatus::Success, std::move(*bytes));
        else
            call->finish(KeychainStatus::ItemNotFound);
        return;
    }
    call->previous = std::move(bytes);
    call->previousRead = true;
    change(call);
}

// libsecret's own unlock does not survive a dismissed prompt (the operation
// never completes, with a critical warning), so a locked collection is
// unlocked here, through the prompt object directly, and only when an
// operation found it locked.
void onPrompted(GObject* source, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GErrorPtr error;
    GVariant* unlocked =
        secret_prompt_perform_finish(SECRET_PROMPT(source), result, GErrorOut(error));
    // The prompt's answer lists what it unlocked; a prompt the person
    // dismissed unlocks nothing (libsecret hands over that empty list).
    const bool none = !unlocked || g_variant_n_children(unlocked) == 0;
    if (unlocked)
        g_variant_unref(unlocked);
    if (error)
        call->finish(Keyring::statusOf(error.get()));
    else if (none)
        call->finish(KeychainStatus::UserCancelled);
    else
        start(call);
}

void onUnlockAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GErrorPtr error;
    GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, GErrorOut(error));
    if (!reply) {
        call->finish(Keyring::statusOf(error.get()));
        return;
    }
    const gchar* promptPath = nullptr;
    g_variant_get(reply, "(@ao&o)", nullptr, &promptPath);
    if (g_strcmp0(promptPath, "/") == 0) {
        g_variant_unref(reply);
        start(call); // unlocked without a prompt, or refused: the retry tells
        return;
    }
    auto* proxy = G_DBUS_PROXY(call->service.get());
    auto prompt = GObjectPtr<SecretPrompt>::adopt(static_cast<SecretPrompt*>(g_initable_new(
        SECRET_TYPE_PROMPT, nullptr, GErrorOut(error), "g-flags",
        G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES | G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS,
        "g-name", g_dbus_proxy_get_name(proxy), "g-connection", g_dbus_proxy_get_connection(proxy),
        "g-object-path", promptPath, "g-interface-name", "org.freedesktop.Secret.Prompt",
        nullptr)));
    g_variant_unref(reply);
    if (!prompt) {
        call->finish(Keyring::statusOf(error.get()));
        return;
    }
    // A cancelled call dismisses the prompt.
    secret_prompt_perform(prompt.get(), nullptr, G_VARIANT_TYPE("ao"), call->cancellable.get(),
                          onPrompted, hold(call));
}

// Unlocks the default collection, once per call, then runs the operation
// again; a second refusal is final.
bool unlockAndRetry(const CallRef& call, const GError* error) {
    if (call->unlockTried || !g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return false;
    call->unlockTried = true;
    call->previousRead = false; // what a locked item held could not be read
    const gchar* paths[] = {kDefaultCollection, nullptr};
    g_dbus_proxy_call(G_DBUS_PROXY(call->service.get()), "Unlock", g_variant_new("(^ao)", paths),
                      G_DBUS_CALL_FLAGS_NONE, -1, call->cancellable.get(), onUnlockAnswered,
                      hold(call));
    return true;
}

// The service has answered a write or clear: nothing is on its way.
void answered(const CallRef& call, bool stillChanging = false) {
    std::lock_guard lock(call->mutex);
    call->changing = stillChanging;
}

void onStored(GObject* source, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    answered(call);
    GErrorPtr error;
    secret_service_store_finish(SECRET_SERVICE(source), result, GErrorOut(error));
    call->finish(Keyring::statusOf(error.get()));
}

void onCreated(GObject* source, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GErrorPtr error;
    GCharPtr path(secret_service_create_item_dbus_path_finish(SECRET_SERVICE(source), result,
                                                              GErrorOut(error)));
    const bool noCollection =
        g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    answered(call, noCollection);
    if (path) {
        call->finish(KeychainStatus::Success);
    } else if (noCollection) {
        // No default collection yet: libsecret's store makes one.
        SecretValuePtr value(secret_value_new(
            call->input.data(), static_cast<gssize>(call->input.size()), "text/plain"));
        const std::string label(call->slot.label);
        secret_service_store(call->service.get(), &Keyring::schema(),
                             attributesOf(call->slot).get(), SECRET_COLLECTION_DEFAULT,
                             label.c_str(), value.get(), call->cancellable.get(), onStored,
                             hold(call));
    } else if (!unlockAndRetry(call, error.get())) {
        call->finish(Keyring::statusOf(error.get()));
    }
}

void onSecret(GObject* source, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GErrorPtr error;
    SecretValuePtr value(secret_service_get_secret_for_dbus_path_finish(SECRET_SERVICE(source),
                                                                        result, GErrorOut(error)));
    if (error) {
        call->finish(Keyring::statusOf(error.get()));
        return;
    }
    if (!value) {
        afterRead(call, std::nullopt);
        return;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    afterRead(call, std::string(bytes, length));
}

void onSearched(GObject* source, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GErrorPtr error;
    gchar** unlockedRaw = nullptr;
    gchar** lockedRaw = nullptr;
    secret_service_search_for_dbus_paths_finish(SECRET_SERVICE(source), result, &unlockedRaw,
                                                &lockedRaw, GErrorOut(error));
    const GStrvPtr unlocked(unlockedRaw), locked(lockedRaw);
    if (error) {
        call->finish(Keyring::statusOf(error.get()));
    } else if (unlocked && unlocked.get()[0]) {
        secret_service_get_secret_for_dbus_path(call->service.get(), unlocked.get()[0],
                                                call->cancellable.get(), onSecret, hold(call));
    } else if (locked && locked.get()[0]) {
        GErrorPtr isLocked(g_error_new_literal(SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "locked"));
        if (!unlockAndRetry(call, isLocked.get()))
            call->finish(KeychainStatus::StayedLocked);
    } else {
        afterRead(call, std::nullopt);
    }
}

void onCleared(GObject* source, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GErrorPtr error;
    // FALSE without an error: there was nothing to delete.
    const bool deleted =
        secret_service_clear_finish(SECRET_SERVICE(source), result, GErrorOut(error));
    answered(call);
    if (error && unlockAndRetry(call, error.get()))
        return;
    call->finish(error     ? Keyring::statusOf(error.get())
                 : deleted ? KeychainStatus::Success
                           : KeychainStatus::ItemNotFound);
}

// The properties of a new item: its label, and the schema's attributes with
// the schema's name, as libsecret itself writes them.
GHashTable* itemProperties(const CredSlot& slot) {
    GHashTable* properties = g_hash_table_new_full(
        g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref));
    const std::string label(slot.label), account(slot.account);
    g_hash_table_insert(properties, const_cast<char*>("org.freedesktop.Secret.Item.Label"),
                        g_variant_ref_sink(g_variant_new_string(label.c_str())));
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
    g_variant_builder_add(&attributes, "{ss}", "xdg:schema", Keyring::schema().name);
    g_hash_table_insert(properties, const_cast<char*>("org.freedesktop.Secret.Item.Attributes"),
                        g_variant_ref_sink(g_variant_builder_end(&attributes)));
    return properties;
}

void start(const CallRef& call) {
    if (call->op != Call::Op::Lookup && call->previousRead) {
        change(call);
        return;
    }
    // Paths first: libsecret's own lookup would unlock through the prompt
    // path that a dismissal leaves hanging.
    secret_service_search_for_dbus_paths(call->service.get(), &Keyring::schema(),
                                         attributesOf(call->slot).get(), call->cancellable.get(),
                                         onSearched, hold(call));
}

std::function<void()>& beforeChange() {
    static auto* hook = new std::function<void()>; // used on the keyring thread until its end
    return *hook;
}

// Sends the write or clear, unless the caller has stopped waiting; from
// here on a caller that stops waiting has it undone.
void change(const CallRef& call) {
    {
        std::lock_guard lock(call->mutex);
        if (call->abandoned) {
            call->done = true;
            return;
        }
        call->changing = true;
    }
    if (const auto hook = beforeChange()) // a copy: the hook may replace itself
        hook();
    SecretService* service = call->service.get();
    GCancellable* cancellable = call->cancellable.get();
    if (call->op == Call::Op::Store) {
        SecretValuePtr value(secret_value_new(
            call->input.data(), static_cast<gssize>(call->input.size()), "text/plain"));
        GHashTablePtr properties(itemProperties(call->slot));
        // Replaces the secret of an item with the same attributes in place.
        secret_service_create_item_dbus_path(service, kDefaultCollection, properties.get(),
                                             value.get(), SECRET_ITEM_CREATE_REPLACE, cancellable,
                                             onCreated, hold(call));
    } else {
        secret_service_clear(service, &Keyring::schema(), attributesOf(call->slot).get(),
                             cancellable, onCleared, hold(call));
    }
}

// A reply that does not come in time still leaves the undoing message
// queued behind the change it undoes; only an answered error means it failed.
void undoFinished(const std::string& account, const GError* error) {
    if (error && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        std::fprintf(stderr,
                     "korvel: keyring: a change answered as failed may have been kept for "
                     "\"%s\": %s\n",
                     account.c_str(), error->message);
}

void onRestored(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::string> account(static_cast<std::string*>(data));
    GErrorPtr error;
    GCharPtr path(secret_service_create_item_dbus_path_finish(SECRET_SERVICE(source), result,
                                                              GErrorOut(error)));
    undoFinished(*account, error.get());
}

void onRemoved(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::string> account(static_cast<std::string*>(data));
    GErrorPtr error;
    secret_service_clear_finish(SECRET_SERVICE(source), result, GErrorOut(error));
    undoFinished(*account, error.get());
}

// A write or clear the caller stopped waiting for may still reach the
// service (the message is sent; cancelling only stops the wait). Its answer
// was a failure, so the slot is put back as it was: the restoring message is
// sent on the same connection, after it, and the service handles them in
// order.
void undo(const CallRef& call) {
    if (!call->service)
        return;
    auto* account = new std::string(call->slot.account);
    if (call->previous) {
        SecretValuePtr value(secret_value_new(
            call->previous->data(), static_cast<gssize>(call->previous->size()), "text/plain"));
        GHashTablePtr properties(itemProperties(call->slot));
        secret_service_create_item_dbus_path(
            call->service.get(), kDefaultCollection, properties.get(), value.get(),
            SECRET_ITEM_CREATE_REPLACE, nullptr, onRestored, account);
    } else if (call->op == Call::Op::Store) {
        secret_service_clear(call->service.get(), &Keyring::schema(),
                             attributesOf(call->slot).get(), nullptr, onRemoved, account);
    } else {
        delete account; // a clear of nothing changes nothing
    }
}

void onService(GObject*, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GErrorPtr error;
    call->service =
        GObjectPtr<SecretService>::adopt(secret_service_get_finish(result, GErrorOut(error)));
    if (!call->service) {
        call->finish(Keyring::statusOf(error.get()));
        return;
    }
    start(call);
}

// A keyring that let a call run out of time is taken as hung: later calls
// answer at once, as that one did, instead of each waiting the whole bound,
// until the service answers on the bus again. A service that is merely
// waiting for an unlock prompt answers at once, so only a real hang counts.
struct Hang {
    std::mutex mutex;
    bool hung = false;
    bool probing = false;
};

Hang& hang() {
    static auto* state = new Hang; // never destroyed, like Shared
    return *state;
}

bool hung() {
    std::lock_guard lock(hang().mutex);
    return hang().hung;
}

void probe();

void onPinged(GObject* source, GAsyncResult* result, gpointer) {
    GErrorPtr error;
    GVariant* reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, GErrorOut(error));
    if (reply)
        g_variant_unref(reply);
    // Any answer of the bus's, an error too (no service at all), is an
    // answer; only silence is a hang.
    if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        std::lock_guard lock(hang().mutex);
        hang().hung = hang().probing = false;
        return;
    }
    GSourcePtr again(g_timeout_source_new(Keyring::kProbeIntervalMs));
    g_source_set_callback(
        again.get(),
        [](gpointer) {
            probe();
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    g_source_attach(again.get(), g_main_context_get_thread_default()); // the keyring thread's
}

// On the keyring thread.
void probe() {
    GErrorPtr error;
    auto bus = GObjectPtr<GDBusConnection>::adopt(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, GErrorOut(error)));
    if (!bus) {
        std::lock_guard lock(hang().mutex);
        hang().hung = hang().probing = false; // no bus: calls fail fast on their own
        return;
    }
    g_dbus_connection_call(bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
                           "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           static_cast<int>(Keyring::kProbeIntervalMs), nullptr, onPinged, nullptr);
}

void markHung() {
    {
        std::lock_guard lock(hang().mutex);
        hang().hung = true;
        if (hang().probing)
            return;
        hang().probing = true;
    }
    if (!postToKeyring(probe)) {
        std::lock_guard lock(hang().mutex);
        hang().probing = false;
    }
}

// The caller's part of a call, between its start and its answer.
Keyring::Secret await(const CallRef& call, std::chrono::milliseconds waitLimit) {
    const bool started = postToKeyring([call] {
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, call->cancellable.get(), onService,
                           hold(call));
    });
    if (!started)
        return {KeychainStatus::StayedLocked, {}};
    std::unique_lock lock(call->mutex);
    if (!call->ready.wait_for(lock, waitLimit, [&] { return call->done || call->closing; })) {
        call->abandoned = true;
        const bool changing = call->changing;
        // A clear sent after its read found nothing changes nothing, answered
        // or not. (The read's outcome is settled once the change is sent.)
        const bool clearOfNothing =
            call->op == Call::Op::Clear && changing && call->previousRead && !call->previous;
        lock.unlock();
        // The keyring thread still holds the call and ends it as cancelled.
        g_cancellable_cancel(call->cancellable.get());
        // Before the probe, so that the service is only heard again once
        // the undoing is queued.
        if (changing)
            postToKeyring([call] { undo(call); });
        markHung();
        return {clearOfNothing ? KeychainStatus::ItemNotFound : KeychainStatus::StayedLocked, {}};
    }
    if (!call->done) {
        // Closed while waiting: the process is ending, and whatever was sent
        // stays as it is; no one is left to be answered.
        call->abandoned = true;
        lock.unlock();
        g_cancellable_cancel(call->cancellable.get());
        return {KeychainStatus::StayedLocked, {}};
    }
    return call->result;
}

Keyring::Secret run(const CallRef& call, std::chrono::milliseconds waitLimit) {
    if (hung())
        return {KeychainStatus::StayedLocked, {}};
    {
        std::lock_guard lock(shared().mutex);
        if (shared().closed)
            return {KeychainStatus::StayedLocked, {}};
        shared().waiting.insert(call.get());
    }
    auto answer = await(call, waitLimit);
    std::lock_guard lock(shared().mutex);
    shared().waiting.erase(call.get());
    shared().left.notify_all();
    return answer;
}

} // namespace

const SecretSchema& Keyring::schema() {
    static const SecretSchema schema = {
        "com.tessaly.korvel",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return schema;
}

void Keyring::close() {
    WorkerThread* thread = nullptr;
    {
        std::unique_lock lock(shared().mutex);
        if (shared().closed)
            return;
        shared().closed = true;
        for (Call* call : shared().waiting) {
            std::lock_guard callLock(call->mutex);
            call->closing = true;
            call->ready.notify_all();
        }
        // They leave at once; a caller that does not is left behind rather
        // than holding up the quit.
        shared().left.wait_for(lock, kCloseWait, [] { return shared().waiting.empty(); });
        thread = std::exchange(shared().thread, nullptr);
    }
    delete thread; // runs what is ready on it, then joins
}

void Keyring::beforeChangeForTesting(std::function<void()> hook) {
    beforeChange() = std::move(hook);
}

int Keyring::store(const CredSlot& slot, std::string_view bytes) const {
    auto call = std::make_shared<Call>(Call::Op::Store, slot, std::string(bytes));
    return run(call, waitLimit_).status;
}

Keyring::Secret Keyring::lookup(const CredSlot& slot) const {
    return run(std::make_shared<Call>(Call::Op::Lookup, slot, std::string()), waitLimit_);
}

int Keyring::clear(const CredSlot& slot) const {
    return run(std::make_shared<Call>(Call::Op::Clear, slot, std::string()), waitLimit_).status;
}

int Keyring::statusOf(const GError* error) {
    if (!error)
        return KeychainStatus::Success;
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED:
            return KeychainStatus::StayedLocked;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return KeychainStatus::ItemNotFound;
        default:
            return KeychainStatus::Failed;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CANCELLED:
            return KeychainStatus::UserCancelled;
        case G_IO_ERROR_DBUS_ERROR: // the service answered, with an error of its own
            return KeychainStatus::Failed;
        default: // no session bus, or none that can be reached
            return KeychainStatus::NotAvailable;
        }
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_INVALID_ARGS:
        case G_DBUS_ERROR_NOT_SUPPORTED:
        case G_DBUS_ERROR_LIMITS_EXCEEDED:
        case G_DBUS_ERROR_NO_MEMORY:
        case G_DBUS_ERROR_FAILED:
            return KeychainStatus::Failed;
        default: // nobody owns the name, it cannot be started, or it does not answer
            return KeychainStatus::NotAvailable;
        }
    }
    return KeychainStatus::Failed;
}

} // namespace korvel
