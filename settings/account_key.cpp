/*
 * Works out the values a member's database account is made with, using libsodium: the ed25519 key
 * for a password, the argon2id secret for a password and a salt, and random salts and attempt
 * tokens. Every public function initialises the library first. Every result is Base64 without
 * padding, and the hash and secret buffers are zeroed before returning.
 */
#include "account_key.h"

#include <sodium.h>

#include <QByteArray>
#include <array>

namespace {

void initSodium() {
  // sodium_init returns 1 when the library is already set up, so calling it before every use is
  // harmless; only a negative result stops the program.
  if (sodium_init() < 0) qFatal("libsodium could not be initialised");
}

QString base64(const unsigned char* bytes, size_t size) {
  // The encoded length counts the terminating NUL, and fromLatin1 stops there: 16 bytes give 22
  // characters plus the NUL.
  QByteArray encoded(
      qsizetype(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)), '\0');
  sodium_bin2base64(encoded.data(), size_t(encoded.size()), bytes, size,
                    sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  return QString::fromLatin1(encoded.constData());
}

QString randomText(size_t size) {
  initSodium();
  std::array<unsigned char, 64> bytes{};
  // Only the first `size` bytes of the 64-byte buffer are drawn and encoded.
  Q_ASSERT(size <= bytes.size());
  randombytes_buf(bytes.data(), size);
  return base64(bytes.data(), size);
}

}  // namespace

QString accountKey(const QString& password) {
  initSodium();
  const QByteArray text = password.toUtf8();
  std::array<unsigned char, crypto_hash_sha512_BYTES> hash{};
  crypto_hash_sha512(hash.data(), reinterpret_cast<const unsigned char*>(text.constData()),
                     static_cast<unsigned long long>(text.size()));
  // The secret scalar as the server's plugin derives it from the password.
  hash[0] &= 248;
  hash[31] &= 63;
  hash[31] |= 64;
  std::array<unsigned char, crypto_scalarmult_ed25519_BYTES> point{};
  // The noclamp variant is used because the scalar was already adjusted above; a failure gives an
  // empty key.
  const bool made = crypto_scalarmult_ed25519_base_noclamp(point.data(), hash.data()) == 0;
  sodium_memzero(hash.data(), hash.size());
  if (!made) return {};
  return base64(point.data(), point.size());
}

QString accountSecret(const QString& password, const QString& salt) {
  initSodium();
  const QByteArray saltText = salt.toLatin1();
  std::array<unsigned char, crypto_pwhash_SALTBYTES> saltBytes{};
  size_t saltSize = 0;
  const char* end = nullptr;
  // The salt must have no characters outside Latin-1, decode to exactly crypto_pwhash_SALTBYTES
  // bytes and be read to its end; anything else gives an empty secret.
  if (salt.size() != saltText.size() ||
      sodium_base642bin(saltBytes.data(), saltBytes.size(), saltText.constData(),
                        size_t(saltText.size()), nullptr, &saltSize, &end,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      saltSize != saltBytes.size() || end != saltText.constData() + saltText.size())
    return {};
  const QByteArray text = password.toUtf8();
  std::array<unsigned char, 32> secret{};
  // Same interactive limits as the stored password hash; a failure ends the program.
  if (crypto_pwhash(secret.data(), secret.size(), text.constData(),
                    static_cast<unsigned long long>(text.size()), saltBytes.data(),
                    crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                    crypto_pwhash_ALG_ARGON2ID13) != 0)
    qFatal("out of memory while deriving an account's secret");
  const QString encoded = base64(secret.data(), secret.size());
  sodium_memzero(secret.data(), secret.size());
  return encoded;
}

QString newAccountSalt() { return randomText(crypto_pwhash_SALTBYTES); }

QString newAttemptToken() { return randomText(32); }
