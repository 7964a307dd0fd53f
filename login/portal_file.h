#pragma once

#include <QString>

// Appends the typed sign-in data to portalbilgisi.txt in `folder`, only when that file exists:
// the e-mail line as typed and the password line protected for the current user (Base64; an
// empty password gives an empty line). Lines end with CR LF. When the file cannot be written,
// or the password cannot be protected, nothing is written and `error` says why (in Turkish).
bool appendSignInData(const QString& folder, const QString& email, const QString& password,
                      QString* error = nullptr);
