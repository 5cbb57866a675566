/*
 * Reads, plants and locks items in the Secret Service for the keyring tests. Each helper opens a
 * connection of its own, builds the slot's attributes from its account under the store's schema,
 * and makes blocking libsecret calls. Failures are not reported as errors: itemsOf returns an
 * empty list, and the two others return false.
 */
#include "KeyringSupport.h"

#include "credentials/Keyring.h"
#include "platform/GObjectPtr.h"

namespace korvel::test {
namespace {

// Not libsecret's shared service: the test's own connection.
GObjectPtr<SecretService> openService() {
    GErrorPtr error;
    return GObjectPtr<SecretService>::adopt(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, GErrorOut(error)));
}

// The std::string gives the variadic call a terminated text, and the closing nullptr ends its list
// of name and value pairs.
GHashTablePtr attributesOf(const CredSlot& slot) {
    const std::string account(slot.account);
    return GHashTablePtr(
        secret_attributes_build(&Keyring::schema(), "account", account.c_str(), nullptr));
}

} // namespace

std::vector<StoredItem> itemsOf(const CredSlot& slot) {
    std::vector<StoredItem> items;
    auto service = openService();
    if (!service)
        return items;
    GErrorPtr error;
    // SECRET_SEARCH_ALL lets duplicates show. No unlock flag is given, so locked items stay
    // locked.
    GList* found = secret_service_search_sync(
        service.get(), &Keyring::schema(), attributesOf(slot).get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        GErrorOut(error));
    for (GList* l = found; l; l = l->next) {
        // Takes over the list's reference to the item, which is why g_list_free below frees only
        // the nodes.
        auto item = GObjectPtr<SecretItem>::adopt(SECRET_ITEM(l->data));
        StoredItem stored;
        stored.label = takeString(secret_item_get_label(item.get()));
        // A locked item has no secret loaded: it is still listed with its label, the other fields
        // empty.
        if (SecretValuePtr value{secret_item_get_secret(item.get())}) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value.get(), &length);
            // The explicit length keeps zero bytes inside the secret.
            stored.secret.assign(bytes, length);
            stored.contentType = secret_value_get_content_type(value.get());
        }
        items.push_back(std::move(stored));
    }
    g_list_free(found);
    return items;
}

bool storeRaw(const CredSlot& slot, const std::string& bytes) {
    auto service = openService();
    if (!service)
        return false;
    SecretValue* value =
        secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    GErrorPtr error;
    const bool stored = secret_service_store_sync(
        service.get(), &Keyring::schema(), attributesOf(slot).get(), SECRET_COLLECTION_DEFAULT,
        "raw", value, nullptr, GErrorOut(error));
    // Storing does not take over the value, so it is released here on success and failure alike.
    secret_value_unref(value);
    return stored;
}

bool lockDefaultCollection() {
    auto service = openService();
    if (!service)
        return false;
    GErrorPtr error;
    auto collection = GObjectPtr<SecretCollection>::adopt(
        secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                         SECRET_COLLECTION_NONE, nullptr, GErrorOut(error)));
    if (!collection)
        return false;
    // The list only borrows the collection.
    GList* objects = g_list_append(nullptr, collection.get());
    secret_service_lock_sync(service.get(), objects, nullptr, nullptr, GErrorOut(error));
    g_list_free(objects);
    // The proxy's property follows the service's change signal; ask again.
    auto fresh = GObjectPtr<SecretCollection>::adopt(
        secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                         SECRET_COLLECTION_NONE, nullptr, GErrorOut(error)));
    return fresh && secret_collection_get_locked(fresh.get());
}

} // namespace korvel::test
