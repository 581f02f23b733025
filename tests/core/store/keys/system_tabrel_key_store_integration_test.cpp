// Runs inside scripts/with-desktop: a private session bus with an unlocked
// gnome-keyring Secret Service.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "core/store/keys/bip39.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/store/keys/tabrel_key_store.h"
#include "tests/support/crypto_error.h"
#include "tests/support/outside_programs.h"

using pellary::testing::outsideProgram;

namespace pellary {
namespace {

constexpr auto sync = TabrelKeyStorageLocation::synchronizable;
constexpr auto local = TabrelKeyStorageLocation::local;
// The stores and the secret-tool commands share this value, so planted items and store lookups
// meet on the same service attribute.
const std::string service = "com.norvik.pellary.tabrel-key";

// Collects a command's standard output until it ends. A failed popen gives an empty string, and
// the exit status is dropped because pclose runs as the deleter, so callers judge by the text
// alone.
std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  if (!pipe) return out;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
  return out;
}

// Stores an item the way secret-tool does for a person restoring a key: the
// same visible attributes, another schema name. extraAttributes can set that
// name explicitly.
void plantItem(const std::string& account, const std::string& secret, const std::string& extraAttributes = "") {
  // The shell splits this string into arguments, which lets extraAttributes carry a name and value
  // pair; account has to be a single plain word.
  const std::string command = outsideProgram(std::string("secret-tool")) + " store --label=planted " + extraAttributes +
                              " service " + service + " account " + account + " synchronizable false";
  FILE* pipe = ::popen(command.c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  // The secret goes in through standard input with no newline added, so a later read can be
  // compared with it byte for byte.
  std::fwrite(secret.data(), 1, secret.size(), pipe);
  // pclose waits for the tool to exit, so the item is in place before the caller goes on.
  ASSERT_EQ(::pclose(pipe), 0) << command;
}

int itemCount(const std::string& account) {
  // Merging standard error into the listing counts item paths whichever stream the tool prints
  // them on.
  const std::string listing = run(outsideProgram(std::string("secret-tool")) + " search --all service " + service +
                                  " account " + account + " synchronizable false 2>&1");
  std::istringstream lines(listing);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 can match only at the start of the line, so the same characters inside
    // a label or value are not counted.
    if (line.rfind("[/", 0) == 0) ++count;  // each item starts with its object path
  }
  return count;
}

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Holds zero bytes, newlines and values above 127, so a store that handled keys as text or stopped
// at a zero would fail the comparison. Its 256 bytes also show that the store itself does not
// insist on 32.
Bytes allByteValues() {
  Bytes out;
  // The counter is an int because an eight-bit one would wrap from 255 to 0 and never end the
  // loop.
  for (int v = 0; v < 256; ++v) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(SystemTabrelKeyStoreIntegrationTest, LocalItemsReadWriteAddAndDelete) {
  SystemTabrelKeyStore store(service, "store-test");
  EXPECT_EQ(store.readTabrelKey(local), std::nullopt);

  store.writeTabrelKey(Bytes(32, 1), local);
  // The second write replaces the first value and may change its length, here from 32 to 256
  // bytes.
  store.writeTabrelKey(allByteValues(), local);
  EXPECT_EQ(store.readTabrelKey(local), allByteValues());

  // Unlike a write, an add refuses an existing item; the read after it proves that the refused key
  // left the old value alone.
  EXPECT_EQ(cryptoError([&] { store.addTabrelKey(Bytes(32, 2), local); }),
            PellaryCryptoError::keyringFailure(keyring_status::duplicateItem));
  EXPECT_EQ(store.readTabrelKey(local), allByteValues());

  // Another account is another item.
  SystemTabrelKeyStore other(service, "store-test-other");
  other.addTabrelKey(Bytes(32, 3), local);
  EXPECT_EQ(other.readTabrelKey(local), Bytes(32, 3));

  store.deleteTabrelKey(local);
  // Deleting an item that is already gone is not an error.
  store.deleteTabrelKey(local);
  EXPECT_EQ(store.readTabrelKey(local), std::nullopt);
  EXPECT_EQ(other.readTabrelKey(local), Bytes(32, 3));
  // Items outlive the store object, so the test removes what it added to the shared session
  // keyring.
  other.deleteTabrelKey(local);
}

// Reads of this location give no value and deletes do nothing, while writes and adds throw, so a
// caller learns that its key was not kept.
TEST(SystemTabrelKeyStoreIntegrationTest, SynchronizableLocationIsAbsentAndRefusesWrites) {
  SystemTabrelKeyStore store(service, "sync-test");
  EXPECT_EQ(store.readTabrelKey(sync), std::nullopt);
  const auto refused = PellaryCryptoError::keyringFailure(keyring_status::synchronizableUnsupported);
  EXPECT_EQ(cryptoError([&] { store.writeTabrelKey(Bytes(32, 1), sync); }), refused);
  EXPECT_EQ(cryptoError([&] { store.addTabrelKey(Bytes(32, 1), sync); }), refused);
  EXPECT_NO_THROW(store.deleteTabrelKey(sync));
  // The refused keys must not have ended up in the local item instead.
  EXPECT_EQ(store.readTabrelKey(local), std::nullopt);
}

TEST(SystemTabrelKeyStoreIntegrationTest, AnItemRestoredWithAnotherToolIsFoundAndUpdatedInPlace) {
  const std::string restored = "restored-key-0123456789abcdefghi";  // 32 bytes, as a person would type them
  plantItem("planted-test", restored);
  SystemTabrelKeyStore store(service, "planted-test");

  EXPECT_EQ(store.readTabrelKey(local), bytesOf(restored));
  EXPECT_EQ(cryptoError([&] { store.addTabrelKey(Bytes(32, 4), local); }),
            PellaryCryptoError::keyringFailure(keyring_status::duplicateItem));
  // The refused add must not leave a second item beside the planted one, even though the two would
  // differ in schema name.
  EXPECT_EQ(itemCount("planted-test"), 1);

  store.writeTabrelKey(allByteValues(), local);
  EXPECT_EQ(store.readTabrelKey(local), allByteValues());
  // Still one item: the write changed the planted one instead of creating a sibling, which would
  // make later reads ambiguous.
  EXPECT_EQ(itemCount("planted-test"), 1);

  store.deleteTabrelKey(local);
  EXPECT_EQ(store.readTabrelKey(local), std::nullopt);
  EXPECT_EQ(itemCount("planted-test"), 0);
}

TEST(SystemTabrelKeyStoreIntegrationTest, TwoItemsForOneAccountAreAnErrorNeverAChoice) {
  struct Case {
    const char* name;
    std::string secondSchemaAttribute;
  };
  // The second item is ours (xdg:schema of the key schema) or another tool's.
  for (const Case& row : {Case{"ours and a restored one", "xdg:schema com.norvik.pellary.Key"},
                          Case{"two restored ones", "xdg:schema org.example.Other"}}) {
    SCOPED_TRACE(row.name);
    const std::string first = "first-key-0123456789abcdefghijkl";
    const std::string second = "second-key-0123456789abcdefghijk";
    plantItem("twice-test", first);
    // The differing xdg:schema value keeps this a separate item instead of an update of the first;
    // the count of 2 confirms that before the store is tried.
    plantItem("twice-test", second, row.secondSchemaAttribute);
    ASSERT_EQ(itemCount("twice-test"), 2);
    SystemTabrelKeyStore store(service, "twice-test");

    const auto ambiguous = PellaryCryptoError::keyringFailure(keyring_status::ambiguousItems);
    // Caught by hand because the message matters too: it has to name the account, so a person can
    // find the items, and must hold neither secret.
    try {
      store.readTabrelKey(local);
      ADD_FAILURE() << "a read picked one of two items";
    } catch (const PellaryCryptoError& error) {
      EXPECT_EQ(error, ambiguous);
      const std::string message = error.what();
      EXPECT_NE(message.find("\"twice-test\""), std::string::npos) << message;
      EXPECT_EQ(message.find(first), std::string::npos) << message;
      EXPECT_EQ(message.find(second), std::string::npos) << message;
    }
    // A write cannot tell which item to update and reports the ambiguity, while for an add any
    // existing item is reason enough to refuse.
    EXPECT_EQ(cryptoError([&] { store.writeTabrelKey(Bytes(32, 5), local); }), ambiguous);
    EXPECT_EQ(cryptoError([&] { store.addTabrelKey(Bytes(32, 5), local); }),
              PellaryCryptoError::keyringFailure(keyring_status::duplicateItem));
    EXPECT_EQ(itemCount("twice-test"), 2);

    // A delete removes every item for the account.
    store.deleteTabrelKey(local);
    // The next row plants the same account again, so it depends on this being empty.
    EXPECT_EQ(itemCount("twice-test"), 0);
  }
}

TEST(SystemTabrelKeyStoreIntegrationTest, ManagerKeepsKeysLocalAndRestoresFromAPhrase) {
  // A new manager has no key in memory, so each call stands for a fresh launch that knows only
  // what the keyring holds. The main key and the local-storage root live under separate accounts.
  auto makeManager = [] {
    return std::make_shared<TabrelKeyManager>(std::make_shared<SystemTabrelKeyStore>(service, "primary"),
                                              std::make_shared<SystemTabrelKeyStore>(service, "local-storage"),
                                              std::make_shared<OpenSslCryptoBox>(),
                                              std::make_shared<SystemSecureRandomGenerator>());
  };
  auto manager = makeManager();
  // Asking for the status creates no key; before the first load there is none to report.
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::unavailable);
  const Bytes key = manager->loadOrCreateTabrelKey().bytes;
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::localOnly);
  // With no root stored yet, the root takes the value of the main key that was just loaded.
  EXPECT_EQ(manager->localStorageRoot().bytes, key);
  const Bytes blob = manager->deriveLocalStorageKey(DerivedKeyPurpose::blob, std::nullopt);

  // A later launch finds the same key in the keyring.
  auto relaunched = makeManager();
  EXPECT_EQ(relaunched->loadOrCreateTabrelKey().bytes, key);
  EXPECT_EQ(relaunched->tabrelKeyStatus(), TabrelKeyStatus::localOnly);

  const Bytes otherKey(32, 0x77);
  relaunched->restoreTabrelKey(BIP39English::mnemonicWords(otherKey));
  EXPECT_EQ(SystemTabrelKeyStore(service, "primary").readTabrelKey(local), otherKey);
  EXPECT_EQ(makeManager()->loadOrCreateTabrelKey().bytes, otherKey);
  // The blob key comes from the local-storage root, which still holds the first key, so restoring
  // another main key leaves it unchanged.
  EXPECT_EQ(makeManager()->deriveLocalStorageKey(DerivedKeyPurpose::blob, std::nullopt), blob);
}

// Last: it locks the keyring for the rest of this session.
TEST(SystemTabrelKeyStoreIntegrationTest, LockedKeyringIsAFailureNeverAnAbsentKey) {
  SystemTabrelKeyStore store(service, "locked-test");
  // Written while the keyring is still unlocked, so the failures below concern an item that does
  // exist.
  store.writeTabrelKey(Bytes(32, 9), local);

  const std::string alias = run(outsideProgram(std::string("dbus-send")) +
                                " --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                                "org.freedesktop.Secret.Service.ReadAlias string:default");
  const auto start = alias.find("object path \"");
  ASSERT_NE(start, std::string::npos) << alias;
  // The searched text is 13 characters long including its opening quote, so start + 13 is the
  // first character of the path, and the length runs up to the closing quote.
  const std::string path = alias.substr(start + 13, alias.find('"', start + 13) - start - 13);
  // --print-reply makes dbus-send wait for the answer, so the Lock call has been handled before
  // the store is used again.
  ASSERT_EQ(std::system((outsideProgram(std::string("dbus-send")) +
                         " --session --print-reply --dest=org.freedesktop.secrets "
                         "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock array:objpath:" +
                         path + " >/dev/null")
                            .c_str()),
            0);

  const auto locked = PellaryCryptoError::keyringFailure(keyring_status::locked);
  EXPECT_EQ(cryptoError([&] { store.readTabrelKey(local); }), locked);
  EXPECT_EQ(cryptoError([&] { store.writeTabrelKey(Bytes(32, 1), local); }), locked);
  // The lock is reported ahead of duplicateItem, although the account already has an item.
  EXPECT_EQ(cryptoError([&] { store.addTabrelKey(Bytes(32, 1), local); }), locked);

  // The manager neither creates a key nor reports the locked one as absent
  // in a way that would replace it.
  TabrelKeyManager manager(std::make_shared<SystemTabrelKeyStore>(service, "locked-test"),
                           std::make_shared<SystemTabrelKeyStore>(service, "locked-test-root"),
                           std::make_shared<OpenSslCryptoBox>(), std::make_shared<SystemSecureRandomGenerator>());
  // This manager has nothing in memory, so loading has to reach the locked keyring, and the
  // store's error arrives unchanged.
  EXPECT_EQ(cryptoError([&] { manager.loadOrCreateTabrelKey(); }), locked);
  try {
    manager.loadOrCreateTabrelKey();
  } catch (const PellaryCryptoError& error) {
    EXPECT_NE(std::string(error.what()).find("locked"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace pellary
