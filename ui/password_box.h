#pragma once

#include <QString>

class QLineEdit;

// Password boxes take at most kMaxPasswordLength characters. What would make the text longer
// (a key, a paste) is refused as a whole and the user is told: a password silently cut would
// not be the one the user meant and would never sign in.
inline constexpr int kMaxPasswordLength = 64;
inline const QString kPasswordTooLong = QStringLiteral(
    "Şifre en fazla 64 karakter olabilir. Daha uzun metin kabul edilmedi; kutudaki şifre "
    "değişmedi.");

void limitPasswordLength(QLineEdit* box);
