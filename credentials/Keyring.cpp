#include "credentials/Keyring.h"

#include "credentials/KeychainStatus.h"
#include "platform/WorkerThread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace korvel {
namespace {

struct HashTableDeleter {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct SecretValueDeleter {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableDeleter>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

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

    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    Keyring::Secret result;
};

using CallRef = std::shared_ptr<Call>;

// The keyring thread, started on first use. libsecret's shared service
// lives on its main context.
WorkerThread& keyringThread() {
    static WorkerThread thread("korvel-keyring");
    return thread;
}

AttributesPtr attributesOf(const CredSlot& slot) {
    const std::string account(slot.account);
    return AttributesPtr(
        secret_attributes_build(&Keyring::schema(), "account", account.c_str(), nullptr));
}

// Completions get the call as a heap-held reference, released here.
CallRef take(gpointer data) {
    std::unique_ptr<CallRef> held(static_cast<CallRef*>(data));
    return std::move(*held);
}

void onStored(GObject* source, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GErrorPtr error;
    secret_service_store_finish(SECRET_SERVICE(source), result, GErrorOut(error));
    call->finish(Keyring::statusOf(error.get()));
}

void onLookedUp(GObject* source, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GErrorPtr error;
    SecretValuePtr value(
        secret_service_lookup_finish(SECRET_SERVICE(source), result, GErrorOut(error)));
    if (error || !value) {
        call->finish(error ? Keyring::statusOf(error.get()) : KeychainStatus::ItemNotFound);
        return;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    call->finish(KeychainStatus::Success, std::string(bytes, length));
}

void onCleared(GObject* source, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GErrorPtr error;
    // FALSE without an error: there was nothing to delete.
    const bool deleted =
        secret_service_clear_finish(SECRET_SERVICE(source), result, GErrorOut(error));
    call->finish(error     ? Keyring::statusOf(error.get())
                 : deleted ? KeychainStatus::Success
                           : KeychainStatus::ItemNotFound);
}

void onService(GObject*, GAsyncResult* result, gpointer data) {
    auto call = take(data);
    GErrorPtr error;
    auto service =
        GObjectPtr<SecretService>::adopt(secret_service_get_finish(result, GErrorOut(error)));
    if (!service) {
        call->finish(Keyring::statusOf(error.get()));
        return;
    }
    const auto attributes = attributesOf(call->slot);
    const auto& schema = Keyring::schema();
    GCancellable* cancellable = call->cancellable.get();
    switch (call->op) {
    case Call::Op::Store: {
        SecretValuePtr value(secret_value_new(
            call->input.data(), static_cast<gssize>(call->input.size()), "text/plain"));
        const std::string label(call->slot.label);
        // Replaces the secret of an item with the same attributes in place.
        secret_service_store(service.get(), &schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                             label.c_str(), value.get(), cancellable, onStored, new CallRef(call));
        break;
    }
    case Call::Op::Lookup:
        secret_service_lookup(service.get(), &schema, attributes.get(), cancellable, onLookedUp,
                              new CallRef(call));
        break;
    case Call::Op::Clear:
        secret_service_clear(service.get(), &schema, attributes.get(), cancellable, onCleared,
                             new CallRef(call));
        break;
    }
}

Keyring::Secret run(const CallRef& call, std::chrono::milliseconds waitLimit) {
    keyringThread().post([call] {
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, call->cancellable.get(), onService,
                           new CallRef(call));
    });
    std::unique_lock lock(call->mutex);
    if (!call->ready.wait_for(lock, waitLimit, [&] { return call->done; })) {
        // The keyring thread still holds the call and ends it as cancelled.
        g_cancellable_cancel(call->cancellable.get());
        return {KeychainStatus::StayedLocked, {}};
    }
    return call->result;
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
