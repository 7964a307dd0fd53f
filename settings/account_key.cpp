#include "account_key.h"

#include <sodium.h>

#include <QByteArray>
#include <array>

QString accountKey(const QString& password) {
  if (sodium_init() < 0) qFatal("libsodium could not be initialised");
  const QByteArray text = password.toUtf8();
  std::array<unsigned char, crypto_hash_sha512_BYTES> hash{};
  crypto_hash_sha512(hash.data(), reinterpret_cast<const unsigned char*>(text.constData()),
                     static_cast<unsigned long long>(text.size()));
  // The secret scalar as the server's plugin derives it from the password.
  hash[0] &= 248;
  hash[31] &= 63;
  hash[31] |= 64;
  std::array<unsigned char, crypto_scalarmult_ed25519_BYTES> point{};
  const bool made = crypto_scalarmult_ed25519_base_noclamp(point.data(), hash.data()) == 0;
  sodium_memzero(hash.data(), hash.size());
  if (!made) return {};
  std::array<char, sodium_base64_ENCODED_LEN(crypto_scalarmult_ed25519_BYTES,
                                             sodium_base64_VARIANT_ORIGINAL_NO_PADDING)>
      encoded{};
  sodium_bin2base64(encoded.data(), encoded.size(), point.data(), point.size(),
                    sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  return QString::fromLatin1(encoded.data());
}
