/*
 * Settles the cases that need no key first, an empty server and a computer without a key, and only
 * then tries the fetched records until one opens.
 */
#include "core/sync/cloud_tabrel_discovery.h"

#include <exception>

#include "core/store/keys/crypto_authentication_failure.h"
#include "core/store/keys/crypto_box.h"

namespace pellary {

const EncryptedCloudRecord* recordSealedUnderAnotherKey(const CloudPayloadCipher& cipher,
                                                        const std::vector<EncryptedCloudRecord>& records) {
  const EncryptedCloudRecord* unauthenticated = nullptr;
  std::exception_ptr otherFailure;
  for (const EncryptedCloudRecord& record : records) {
    try {
      cipher.validate(record);
      // One success outweighs earlier failures: a foreign record, a damaged one and then a
      // readable one give null.
      return nullptr;
    } catch (const CryptoAuthenticationFailure&) {
      if (!unauthenticated) unauthenticated = &record;
    } catch (...) {
      if (!otherFailure) otherFailure = std::current_exception();
    }
  }
  // An authentication failure takes precedence over other errors, whatever their order. The
  // returned pointer refers into the caller's vector.
  if (!unauthenticated && otherFailure) std::rethrow_exception(otherFailure);
  return unauthenticated;
}

CloudTabrelDiscoveryResult CloudTabrelDiscovery::inspect(const std::shared_ptr<KeyManaging>& keyManager) const {
  std::vector<EncryptedCloudRecord> records = readRecord_();
  if (records.empty()) return CloudTabrelDiscoveryResult::empty();
  if (keyManager->tabrelKeyStatus() == TabrelKeyStatus::unavailable) {
    return CloudTabrelDiscoveryResult::recoveryRequired(std::move(records.front()));
  }
  CloudPayloadCipher cipher(keyManager, std::make_shared<OpenSslCryptoBox>(),
                            CloudPayloadCipher::standardAssetThreshold);
  if (const EncryptedCloudRecord* foreign = recordSealedUnderAnotherKey(cipher, records)) {
    // The record is copied because the pointer refers into the local vector, which ends with this
    // call.
    return CloudTabrelDiscoveryResult::recoveryRequired(*foreign);
  }
  return CloudTabrelDiscoveryResult::matching();
}

}  // namespace pellary
