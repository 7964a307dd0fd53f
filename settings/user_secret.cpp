/*
 * Encrypts and decrypts short secrets with libsodium's secret box under a per-user key read from a
 * key file. Both protect and unprotect get the key through key(): protect may create the key file,
 * unprotect never does, so unprotecting before anything was ever protected reports a missing key.
 * A key file is refused when another user owns it, when group or others have any permission on it,
 * or when it is not exactly one key long. Protected text is Base64 of the nonce followed by the
 * MAC and ciphertext.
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

// Creates the file only when it does not exist yet; false when it already exists, cannot be
// created, or the write or close fails.
bool writeNewKeyFile(const QString& path, const QByteArray& key) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // O_EXCL with mode 0600: the key is never readable by others, not even for a moment.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, key.constData(), key.size()) == key.size();
  return ::close(fd) == 0 && written;
}

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

QString UserSecret::defaultKeyPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/user.key";
}

UserSecret::UserSecret(QString keyPath) : keyPath_(std::move(keyPath)) {
  if (sodium_init() < 0) qFatal("libsodium could not be initialised");
}

std::optional<QByteArray> UserSecret::key(bool create, QString* error) const {
  QFile file(keyPath_);
  if (file.open(QIODevice::ReadOnly)) {
    struct stat info {};
    // The owner must be the effective user and no group or other permission bit may be set;
    // otherwise the key is not used at all.
    if (::fstat(file.handle(), &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
      setError(error, QStringLiteral("Anahtar dosyasına başka kullanıcılar erişebiliyor: %1. "
                                     "Dosyanın izinlerini yalnızca sahibine (0600) verin.")
                          .arg(keyPath_));
      return std::nullopt;
    }
    const QByteArray key = file.readAll();
    // Any other length, an empty file included, counts as damaged rather than being replaced.
    if (key.size() == crypto_secretbox_KEYBYTES) return key;
    setError(error, QStringLiteral("Anahtar dosyası bozuk: %1.").arg(keyPath_));
    return std::nullopt;
  }
  if (!create) {
    setError(error, QStringLiteral("Anahtar dosyası yok: %1.").arg(keyPath_));
    return std::nullopt;
  }
  QByteArray fresh(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
  crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(fresh.data()));
  if (writeNewKeyFile(keyPath_, fresh)) return fresh;
  // O_EXCL makes the write fail when the file appeared after the open above; reading again without
  // creating returns that file's key, or an error when still none can be read.
  return key(false, error);  // another process may have created it first
}

QString UserSecret::protect(const QByteArray& plain, QString* error) const {
  const auto k = key(true, error);
  if (!k) return {};
  // A random nonce first, then the MAC and ciphertext as crypto_secretbox_easy writes them; for
  // example, 5 plain bytes give 24 + 16 + 5 = 45 bytes before Base64.
  QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                 Qt::Uninitialized);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(),
                        nonce, reinterpret_cast<const unsigned char*>(k->constData()));
  return QString::fromLatin1(out.toBase64());
}

std::optional<QByteArray> UserSecret::unprotect(const QString& protectedText,
                                                QString* error) const {
  const auto k = key(false, error);
  if (!k) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(protectedText.toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  // Text shorter than nonce plus MAC cannot hold even an empty secret; refusing it here keeps the
  // plain size computed below from going negative.
  const qsizetype minimum = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (!decoded || decoded.decoded.size() < minimum) {
    setError(error, QStringLiteral("Korunmuş bilgi bozuk."));
    return std::nullopt;
  }
  const QByteArray& data = *decoded;
  const auto* nonce = reinterpret_cast<const unsigned char*>(data.constData());
  const auto boxSize = data.size() - crypto_secretbox_NONCEBYTES;
  QByteArray plain(boxSize - crypto_secretbox_MACBYTES, Qt::Uninitialized);
  // Fails when the key differs or any byte of nonce, MAC or ciphertext was changed; nothing is
  // returned then.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 nonce + crypto_secretbox_NONCEBYTES, boxSize, nonce,
                                 reinterpret_cast<const unsigned char*>(k->constData())) != 0) {
    setError(error, QStringLiteral("Korunmuş bilgi bu kullanıcının anahtarıyla açılamadı."));
    return std::nullopt;
  }
  return plain;
}
