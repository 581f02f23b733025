#include "core/sync/cloud_tabrel_discovery.h"

#include "core/store/keys/crypto_authentication_failure.h"
#include "core/store/keys/crypto_box.h"
#include "core/sync/cloud_payload_cipher.h"

namespace pellary {

CloudTabrelDiscoveryResult CloudTabrelDiscovery::inspect(const std::shared_ptr<KeyManaging>& keyManager) const {
  std::optional<EncryptedCloudRecord> record = readRecord_();
  if (!record) return CloudTabrelDiscoveryResult::empty();
  if (keyManager->tabrelKeyStatus() == TabrelKeyStatus::unavailable) {
    return CloudTabrelDiscoveryResult::recoveryRequired(std::move(*record));
  }
  CloudPayloadCipher cipher(keyManager, std::make_shared<OpenSslCryptoBox>(),
                            CloudPayloadCipher::standardAssetThreshold);
  try {
    cipher.validate(*record);
  } catch (const CryptoAuthenticationFailure&) {
    // Sealed under another tabrel key.
    return CloudTabrelDiscoveryResult::recoveryRequired(std::move(*record));
  }
  return CloudTabrelDiscoveryResult::matching();
}

}  // namespace pellary
