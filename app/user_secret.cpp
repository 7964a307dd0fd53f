/*
 * Seals small secrets with libsodium's secret box under one random per-user key held in the file
 * at keyPath_. protect asks key(true), so the first protect creates that file; unprotect asks
 * key(false) and never creates it. The protected text is Base64 of the nonce followed by the box,
 * which holds the MAC and then the cipher bytes, so unprotect can split it again with the
 * library's fixed sizes.
 */
#include "user_secret.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Missing folders are made first; the file is then created only if none exists yet, so two
// processes never both write a key into it.
bool writeNewKeyFile(const QString& path, const QByteArray& key) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // O_EXCL with mode 0600: the key is never readable by others, not even for a moment.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  // A short write counts as a failure, and so does a failing close.
  const bool written = ::write(fd, key.constData(), key.size()) == key.size();
  return ::close(fd) == 0 && written;
}

}  // namespace

QString UserSecret::defaultKeyPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/user.key";
}

UserSecret::UserSecret(QString keyPath) : keyPath_(std::move(keyPath)) {
  if (sodium_init() < 0) qFatal("libsodium could not be initialised");
}

// An existing file of any length other than crypto_secretbox_KEYBYTES gives nothing and is never
// replaced, even with create set; a fresh key is made only when the file cannot be opened for
// reading.
std::optional<QByteArray> UserSecret::key(bool create) const {
  QFile file(keyPath_);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray key = file.readAll();
    if (key.size() == crypto_secretbox_KEYBYTES) return key;
    return std::nullopt;
  }
  if (!create) return std::nullopt;
  QByteArray fresh(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
  crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(fresh.data()));
  if (writeNewKeyFile(keyPath_, fresh)) return fresh;
  return key(false);  // another process may have created it first
}

QString UserSecret::protect(const QByteArray& plain) const {
  const auto k = key(true);
  if (!k) return {};
  // Layout: nonce, then MAC, then as many cipher bytes as plain ones; with libsodium's 24-byte
  // nonce and 16-byte MAC, 10 plain bytes give 50 bytes before Base64.
  QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                 Qt::Uninitialized);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  // A new random nonce each call, so the same plain bytes give different text every time.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(),
                        nonce, reinterpret_cast<const unsigned char*>(k->constData()));
  return QString::fromLatin1(out.toBase64());
}

std::optional<QByteArray> UserSecret::unprotect(const QString& protectedText) const {
  const auto k = key(false);
  if (!k) return std::nullopt;
  // Decoding errors abort instead of skipping bad characters, so damaged text yields nothing.
  const auto decoded = QByteArray::fromBase64Encoding(protectedText.toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const QByteArray& data = *decoded;
  // Anything shorter than nonce plus MAC cannot hold a box; this also keeps boxSize minus the MAC
  // size from going below zero.
  if (data.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
    return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(data.constData());
  const auto boxSize = data.size() - crypto_secretbox_NONCEBYTES;
  QByteArray plain(boxSize - crypto_secretbox_MACBYTES, Qt::Uninitialized);
  // Fails when the MAC does not match, that is with another key or altered bytes, and then nothing
  // is returned.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 nonce + crypto_secretbox_NONCEBYTES, boxSize, nonce,
                                 reinterpret_cast<const unsigned char*>(k->constData())) != 0)
    return std::nullopt;
  return plain;
}
