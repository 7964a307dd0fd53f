#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Protects small secrets for the current user: an authenticated secret box under a random key
// kept in a key file that only this user can read (mode 0600), created on first use.
class UserSecret {
 public:
  // The key file in the user's configuration folder.
  static QString defaultKeyPath();

  explicit UserSecret(QString keyPath = defaultKeyPath());

  // Nonce and box as Base64 text; empty when the key file cannot be read or created.
  QString protect(const QByteArray& plain) const;
  // The plain bytes, or nothing when the text was not protected with this user's key.
  std::optional<QByteArray> unprotect(const QString& protectedText) const;

 private:
  std::optional<QByteArray> key(bool create) const;
  QString keyPath_;
};
