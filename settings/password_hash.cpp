/*
 * Hashes passwords into libsodium's argon2id string form and checks typed passwords against such
 * hashes or against older clear-text values.
 */
#include "password_hash.h"

#include <sodium.h>

namespace {
void initSodium() {
  if (sodium_init() < 0) qFatal("libsodium could not be initialised");
}
}  // namespace

QString hashPassword(const QString& password) {
  initSodium();
  const QByteArray utf8 = password.toUtf8();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, utf8.constData(), utf8.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    qFatal("out of memory while hashing a password");
  // crypto_pwhash_str writes a NUL-terminated ASCII string, which is read up to the NUL.
  return QString::fromLatin1(hash);
}

bool isPasswordHash(const QString& stored) { return stored.startsWith(QLatin1String("$argon2")); }

bool passwordMatches(const QString& stored, const QString& typed) {
  // Clear text must match exactly; a null stored value never matches, not even an empty typed
  // password.
  if (!isPasswordHash(stored)) return !stored.isNull() && stored == typed;
  initSodium();
  const QByteArray hash = stored.toLatin1();
  const QByteArray utf8 = typed.toUtf8();
  return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), utf8.size()) == 0;
}

bool passwordNeedsRehash(const QString& stored) {
  // Clear text always needs hashing.
  if (!isPasswordHash(stored)) return true;
  initSodium();
  const QByteArray hash = stored.toLatin1();
  return crypto_pwhash_str_needs_rehash(hash.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}
