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

  // Nonce and box as Base64 text; empty, with the reason in `error`, when the key file cannot
  // be read or created or other users can read it.
  QString protect(const QByteArray& plain, QString* error = nullptr) const;
  // The plain bytes, or nothing (with the reason) when the key is missing or exposed or the
  // text was not protected with this user's key.
  std::optional<QByteArray> unprotect(const QString& protectedText, QString* error = nullptr) const;

 private:
  std::optional<QByteArray> key(bool create, QString* error) const;
  QString keyPath_;
};
