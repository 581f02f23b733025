#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/foundation/bytes.h"
#include "core/foundation/enum_traits.h"
#include "core/foundation/hash.h"
#include "core/foundation/json.h"

namespace pellary {

// The 256-bit root key of the tabrel. Any length is accepted here; every place
// that reads a key from storage checks for 32 bytes. Deliberately without
// operator==: keys are compared in constant time by the key manager.
// The bytes are wiped whenever the key lets go of them: on destruction and
// before an assignment replaces them.
struct TabrelKey {
  Bytes bytes;

  explicit TabrelKey(Bytes keyBytes) : bytes(std::move(keyBytes)) {}
  TabrelKey(const TabrelKey&) = default;
  TabrelKey(TabrelKey&&) = default;
  TabrelKey& operator=(const TabrelKey& other) {
    if (this != &other) {
      secureZero(bytes);
      bytes = other.bytes;
    }
    return *this;
  }
  TabrelKey& operator=(TabrelKey&& other) noexcept {
    if (this != &other) {
      secureZero(bytes);
      bytes = std::move(other.bytes);
    }
    return *this;
  }
  ~TabrelKey() { secureZero(bytes); }
};

enum class DerivedKeyPurpose { database, blob, cloud };

template <>
struct EnumTraits<DerivedKeyPurpose> {
  static constexpr std::array table{
      std::pair{DerivedKeyPurpose::database, std::string_view{"db"}},
      std::pair{DerivedKeyPurpose::blob, std::string_view{"blob"}},
      std::pair{DerivedKeyPurpose::cloud, std::string_view{"cloud"}},
  };
};

// Where the tabrel key currently lives.
enum class TabrelKeyStatus { unavailable, localOnly, iCloudKeychain, recoveryPhrase };

template <>
struct EnumTraits<TabrelKeyStatus> {
  static constexpr std::array table{
      std::pair{TabrelKeyStatus::unavailable, std::string_view{"unavailable"}},
      std::pair{TabrelKeyStatus::localOnly, std::string_view{"localOnly"}},
      std::pair{TabrelKeyStatus::iCloudKeychain, std::string_view{"iCloudKeychain"}},
      std::pair{TabrelKeyStatus::recoveryPhrase, std::string_view{"recoveryPhrase"}},
  };
};

// One AES-256-GCM sealing.
struct SealedPayload {
  Bytes nonce;       // 12 bytes
  Bytes ciphertext;  // as long as the plaintext
  Bytes tag;         // 16 bytes

  bool operator==(const SealedPayload&) const = default;
};

template <>
struct JsonCodec<SealedPayload> {
  static Json encode(const SealedPayload& value, const JsonCoding& coding);
  static SealedPayload decode(const Json& value, const JsonCoding& coding);
};

// The error of the whole key layer. The text of what() names the case and its
// numbers only, never key material or recovery words.
class PellaryCryptoError : public std::runtime_error {
 public:
  enum class Code {
    invalidKeyLength,
    keychainFailure,
    randomGenerationFailed,
    invalidNonce,
    invalidRecoveryPhrase,
    invalidRecoveryVerificationIndices,
    rotationRequiresCoordinator,
  };

  static PellaryCryptoError invalidKeyLength(std::int64_t expected, std::int64_t actual);
  // `detail` explains the status for a reader of the message; it takes no
  // part in equality.
  static PellaryCryptoError keychainFailure(std::int32_t status, std::string_view detail = {});
  static PellaryCryptoError randomGenerationFailed(std::int32_t status);
  static PellaryCryptoError invalidNonce();
  static PellaryCryptoError invalidRecoveryPhrase();
  static PellaryCryptoError invalidRecoveryVerificationIndices();
  static PellaryCryptoError rotationRequiresCoordinator();

  Code code() const { return code_; }
  // invalidKeyLength only.
  std::int64_t expected() const { return expected_; }
  std::int64_t actual() const { return actual_; }
  // keychainFailure and randomGenerationFailed only.
  std::int32_t status() const { return status_; }

  // Same case and same payload.
  friend bool operator==(const PellaryCryptoError& a, const PellaryCryptoError& b) {
    return a.code_ == b.code_ && a.expected_ == b.expected_ && a.actual_ == b.actual_ && a.status_ == b.status_;
  }

 private:
  PellaryCryptoError(Code code, const std::string& message, std::int64_t expected = 0, std::int64_t actual = 0,
                     std::int32_t status = 0);

  Code code_;
  std::int64_t expected_;
  std::int64_t actual_;
  std::int32_t status_;
};

// Names the case and its numbers (what() holds no secret).
inline std::ostream& operator<<(std::ostream& out, const PellaryCryptoError& error) {
  return out << error.what();
}

// Sealed data that does not authenticate under the key and associated data
// given: tampered bytes, another key or another context. Its own type so that
// callers can tell "sealed under something else" from every other failure.
class CryptoAuthenticationFailure : public std::runtime_error {
 public:
  CryptoAuthenticationFailure();
};

// Any other failure of the AES-GCM or HKDF primitives.
class CryptoLibraryError : public std::runtime_error {
 public:
  enum class Code {
    invalidParameterSize,  // a tag that is not 16 bytes, combined data shorter than 28 bytes, an HKDF length out of
                           // range
    libraryFailure,        // OpenSSL refused an operation
  };

  CryptoLibraryError(Code code, const std::string& message);
  Code code() const { return code_; }

 private:
  Code code_;
};

// The symmetric primitive of the system.
class CryptoBox {
 public:
  virtual ~CryptoBox() = default;

  // AES-256-GCM with a fresh random 96-bit nonce and a 128-bit tag. Absent and
  // empty associated data are the same.
  virtual SealedPayload seal(const Bytes& plaintext, const Bytes& key,
                             const std::optional<Bytes>& associatedData = std::nullopt) const = 0;
  // Throws CryptoAuthenticationFailure when the payload does not authenticate.
  virtual Bytes open(const SealedPayload& sealed, const Bytes& key,
                     const std::optional<Bytes>& associatedData = std::nullopt) const = 0;
  // HKDF-SHA256 (extract then expand); an empty salt is HKDF's default salt.
  virtual Bytes deriveKey(const Bytes& input, const Bytes& salt, const Bytes& info,
                          std::size_t outputByteCount) const = 0;
};

class CryptoKitBox final : public CryptoBox {
 public:
  CryptoKitBox() = default;

  SealedPayload seal(const Bytes& plaintext, const Bytes& key,
                     const std::optional<Bytes>& associatedData = std::nullopt) const override;
  Bytes open(const SealedPayload& sealed, const Bytes& key,
             const std::optional<Bytes>& associatedData = std::nullopt) const override;
  Bytes deriveKey(const Bytes& input, const Bytes& salt, const Bytes& info, std::size_t outputByteCount) const override;
};

namespace aesgcm {

constexpr std::size_t keyByteCount = 32;
constexpr std::size_t nonceByteCount = 12;
constexpr std::size_t tagByteCount = 16;
constexpr std::size_t combinedOverhead = nonceByteCount + tagByteCount;

// The combined form: nonce | ciphertext | tag, n + 28 bytes for n bytes of
// plaintext. Same key check and errors as CryptoKitBox.
Bytes sealCombined(const Bytes& plaintext, const Bytes& key, const std::optional<Bytes>& associatedData = std::nullopt);
// Data shorter than 28 bytes fails with CryptoLibraryError::invalidParameterSize.
Bytes openCombined(const Bytes& combined, const Bytes& key, const std::optional<Bytes>& associatedData = std::nullopt);

}  // namespace aesgcm

}  // namespace pellary

template <>
struct std::hash<pellary::SealedPayload> {
  std::size_t operator()(const pellary::SealedPayload& p) const noexcept {
    return pellary::hashFields(p.nonce, p.ciphertext, p.tag);
  }
};
