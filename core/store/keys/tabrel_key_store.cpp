/*
 * Stores raw key bytes in the default keyring through libsecret's blocking calls. Each operation
 * on the local location connects afresh, makes sure the keyring is unlocked, searches by
 * attributes and then reads, updates, creates or deletes what it found. Only the service and
 * account names are kept between calls. The owning pointers at the top release the GLib objects on
 * every way out, exceptions included, and GLib errors turn into keyring statuses in one function.
 * The synchronizable location is answered before the keyring is opened.
 */
#include "core/store/keys/tabrel_key_store.h"

// glib and libsecret stay inside this file: their headers clash with Qt's
// keywords and must not leak through a public header.
#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <utility>

#include "core/store/keys/pellary_crypto_error.h"

namespace pellary {

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// unique_ptr does not call its deleter for a null pointer, so an error that was never set needs no
// check.
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Frees the nodes and also drops the reference each node holds on its item.
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The empty braces zero the whole struct, and the first attribute without a name ends the list for
// libsecret.
SecretSchema schemaWithFlags(SecretSchemaFlags flags) {
  SecretSchema s{};
  s.name = "com.norvik.pellary.Key";
  s.flags = flags;
  s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  s.attributes[2] = {"synchronizable", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return s;
}

// New items carry the schema's name (the hidden xdg:schema attribute).
const SecretSchema* keySchema() {
  static const SecretSchema schema = schemaWithFlags(SECRET_SCHEMA_NONE);
  return &schema;
}

// Lookups ignore the schema's name: an item restored with secret-tool has the
// same visible attributes but no xdg:schema, and must be found rather than
// shadowed by a second item holding another key.
const SecretSchema* lookupSchema() {
  static const SecretSchema schema = schemaWithFlags(SECRET_SCHEMA_DONT_MATCH_NAME);
  return &schema;
}

// The error is only read and stays the caller's; its message is copied into the exception before
// the caller's owner frees it.
[[noreturn]] void throwKeyringFailure(std::int32_t status, const std::string& reason, const GError* error = nullptr) {
  std::string detail = reason;
  if (error && error->message) detail += ": " + std::string(error->message);
  throw PellaryCryptoError::keyringFailure(status, detail);
}

// The Secret Service's errors as keyring statuses: "cannot reach it" and
// "locked" are told apart from everything else so the user sees what to do.
[[noreturn]] void throwFromError(GError* rawError, const char* operation) {
  // Takes ownership at once, so the error is freed while the exception leaves the function.
  ErrorPtr error(rawError);
  // A call can report failure and leave no error set; that still has to end in an exception.
  if (!error) throwKeyringFailure(keyring_status::operationFailed, std::string(operation) + " failed");
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
    throwKeyringFailure(keyring_status::locked, "the keyring is locked; unlock it and try again", error.get());
  }
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
    throwKeyringFailure(keyring_status::noDefaultKeyring, "the default keyring does not exist", error.get());
  }
  // These domains belong to the bus, the transport and the start of a process, so the request got
  // no proper answer from the service.
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR) {
    throwKeyringFailure(keyring_status::notAvailable, "no Secret Service is reachable", error.get());
  }
  throwKeyringFailure(keyring_status::operationFailed, std::string(operation) + " failed", error.get());
}

// A lookup in a locked keyring answers "nothing" without an error, so the
// lock state is asked first and a locked keyring is a failure, never "absent".
// The property is read from the service itself: a cached proxy property may
// be stale.
void requireUnlocked(SecretCollection* collection) {
  GError* error = nullptr;
  // The call consumes the floating parameter variant, so nothing here has to release it. A timeout
  // of -1 means the proxy's default.
  VariantPtr reply(g_dbus_proxy_call_sync(G_DBUS_PROXY(collection), "org.freedesktop.DBus.Properties.Get",
                                          g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                                          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
  if (!reply) throwFromError(error, "reading the keyring's lock state");
  GVariant* rawValue = nullptr;
  // The reply is a tuple around one variant. g_variant_get hands out a new reference to the inner
  // value, which the VariantPtr below gives back.
  g_variant_get(reply.get(), "(v)", &rawValue);
  VariantPtr value(rawValue);
  // g_variant_get_boolean may only be called on a boolean, so the type is checked first.
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) {
    throwKeyringFailure(keyring_status::operationFailed, "the keyring reported no lock state");
  }
  if (g_variant_get_boolean(value.get())) {
    throwKeyringFailure(keyring_status::locked, "the default keyring is locked; unlock it and try again");
  }
}

// Members are destroyed in reverse order, so the collection is released before the service it came
// from.
struct Keyring {
  GObjectPtr<SecretService> service;
  GObjectPtr<SecretCollection> collection;
};

// Connects, finds the default keyring and checks its lock, in that order, so the status thrown
// names the first step that failed. Callers get a keyring that was unlocked a moment ago.
Keyring openUnlockedKeyring() {
  GError* error = nullptr;
  GObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  if (!service) throwFromError(error, "connecting to the Secret Service");
  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                                           SECRET_COLLECTION_NONE, nullptr, &error));
  // A null collection without an error means that no default keyring is set, so the error is
  // tested before the pointer.
  if (error) throwFromError(error, "opening the default keyring");
  if (!collection) throwKeyringFailure(keyring_status::noDefaultKeyring, "the Secret Service has no default keyring");
  requireUnlocked(collection.get());
  return Keyring{std::move(service), std::move(collection)};
}

// The attribute synchronizable is always "false" because calls for the other location end before
// they get here. The closing nullptr ends the variable argument list; without it the call would
// read past its arguments.
Attributes attributesFor(const std::string& service, const std::string& account) {
  return Attributes(secret_attributes_build(keySchema(), "service", service.c_str(), "account", account.c_str(),
                                            "synchronizable", "false", nullptr));
}

ItemList findItems(SecretCollection* collection, GHashTable* attributes, SecretSearchFlags flags) {
  GError* error = nullptr;
  ItemList items(secret_collection_search_sync(collection, lookupSchema(), attributes, flags, nullptr, &error));
  // An empty GList is a null pointer, so null means no match and only the error tells of a
  // failure.
  if (error) throwFromError(error, "searching the keyring");
  return items;
}

// The one item for (service, account), or none. With two the keyring cannot
// say which key is the right one, and picking either could lose the history.
SecretItem* singleItem(const ItemList& items, const std::string& service, const std::string& account) {
  if (!items) return nullptr;
  if (items->next) {
    throwKeyringFailure(keyring_status::ambiguousItems,
                        "the keyring holds " + std::to_string(g_list_length(items.get())) + " items for service \"" +
                            service + "\", account \"" + account + "\"; remove all but one");
  }
  // The list keeps the reference, so the returned pointer is good only while items lives.
  return SECRET_ITEM(items->data);
}

// The length is passed because key bytes may include zeros, which would cut off text ended by a
// null. libsecret makes its own copy of the bytes.
SecretValuePtr newSecretValue(const Bytes& key) {
  return SecretValuePtr(secret_value_new(reinterpret_cast<const gchar*>(key.data()), static_cast<gssize>(key.size()),
                                         "application/octet-stream"));
}

// Without the replace flag the service adds an item even beside one with the same attributes, so
// callers must search first.
void createItem(SecretCollection* collection, GHashTable* attributes, const std::string& label, const Bytes& key) {
  SecretValuePtr value = newSecretValue(key);
  GError* error = nullptr;
  GObjectPtr<SecretItem> item(secret_item_create_sync(collection, keySchema(), attributes, label.c_str(), value.get(),
                                                      SECRET_ITEM_CREATE_NONE, nullptr, &error));
  if (!item) throwFromError(error, "storing the key");
}

[[noreturn]] void throwSynchronizableUnsupported() {
  throwKeyringFailure(keyring_status::synchronizableUnsupported,
                      "keys are not synchronised between machines here; use the recovery phrase");
}

}  // namespace

SystemTabrelKeyStore::SystemTabrelKeyStore(std::string service, std::string account)
    : service_(std::move(service)), account_(std::move(account)) {}

std::optional<Bytes> SystemTabrelKeyStore::readTabrelKey(TabrelKeyStorageLocation location) {
  // Answered without opening the keyring, so a locked one is no failure here and TabrelKeyManager
  // goes on to the local item.
  if (location == TabrelKeyStorageLocation::synchronizable) return std::nullopt;
  Keyring keyring = openUnlockedKeyring();
  Attributes attributes = attributesFor(service_, account_);
  // SECRET_SEARCH_ALL is needed for the check in singleItem: without it the search stops at one
  // match and a second item would go unnoticed.
  ItemList items = findItems(keyring.collection.get(), attributes.get(), SECRET_SEARCH_ALL);
  SecretItem* item = singleItem(items, service_, account_);
  if (!item) return std::nullopt;
  GError* error = nullptr;
  // The search did not ask for secrets, so the item holds none until this call has fetched it.
  if (!secret_item_load_secret_sync(item, nullptr, &error)) throwFromError(error, "reading the key");
  SecretValuePtr value(secret_item_get_secret(item));
  if (!value) throwKeyringFailure(keyring_status::itemWithoutData, "the key item holds no secret");
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  const auto* begin = reinterpret_cast<const std::uint8_t*>(data);
  // The bytes are copied because data points into value, which is released on return. An empty
  // secret gives empty Bytes and not nullopt, so callers that need a fixed length must check it.
  return Bytes(begin, begin + length);
}

void SystemTabrelKeyStore::writeTabrelKey(const Bytes& key, TabrelKeyStorageLocation location) {
  if (location == TabrelKeyStorageLocation::synchronizable) throwSynchronizableUnsupported();
  Keyring keyring = openUnlockedKeyring();
  Attributes attributes = attributesFor(service_, account_);
  // The item found is updated in place: a create with "replace" would match
  // the schema's name too and leave a restored item beside the new one.
  ItemList items = findItems(keyring.collection.get(), attributes.get(), SECRET_SEARCH_ALL);
  // With two matching items singleItem throws here, before anything is written.
  if (SecretItem* item = singleItem(items, service_, account_)) {
    SecretValuePtr value = newSecretValue(key);
    GError* error = nullptr;
    if (!secret_item_set_secret_sync(item, value.get(), nullptr, &error)) throwFromError(error, "storing the key");
    return;
  }
  createItem(keyring.collection.get(), attributes.get(), "Pellary key (" + service_ + ", " + account_ + ")", key);
}

void SystemTabrelKeyStore::addTabrelKey(const Bytes& key, TabrelKeyStorageLocation location) {
  if (location == TabrelKeyStorageLocation::synchronizable) throwSynchronizableUnsupported();
  Keyring keyring = openUnlockedKeyring();
  Attributes attributes = attributesFor(service_, account_);
  // One match is enough to refuse, so this search may stop at the first. The list tests as true
  // only when it holds an item.
  if (findItems(keyring.collection.get(), attributes.get(), SECRET_SEARCH_NONE)) {
    throwKeyringFailure(keyring_status::duplicateItem, "a key item already exists");
  }
  createItem(keyring.collection.get(), attributes.get(), "Pellary key (" + service_ + ", " + account_ + ")", key);
}

// Every match is deleted, so this also clears the state of two items that reads and writes refuse.
// A failure stops the loop, and items deleted before it stay deleted, so a repeated call goes on
// with the rest.
void SystemTabrelKeyStore::deleteTabrelKey(TabrelKeyStorageLocation location) {
  if (location == TabrelKeyStorageLocation::synchronizable) return;  // there never is one
  Keyring keyring = openUnlockedKeyring();
  Attributes attributes = attributesFor(service_, account_);
  ItemList items = findItems(keyring.collection.get(), attributes.get(), SECRET_SEARCH_ALL);
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(SECRET_ITEM(node->data), nullptr, &error)) throwFromError(error, "deleting the key");
  }
}

}  // namespace pellary
