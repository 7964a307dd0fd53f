#pragma once

#include <QString>

// The key a member's database account is made with (ed25519 authentication), worked out here
// from the password so that the password itself never reaches the server or its logs: what the
// server would store for `IDENTIFIED VIA ed25519 USING PASSWORD('…')`, as Base64 without padding.
QString accountKey(const QString& password);

// The ed25519 key alone is an unsalted function of its password, fast to test guesses against.
// An account therefore signs in with a secret derived from the typed password and a salt of
// its own by argon2id (as slow as the stored hash), and its key is accountKey(secret). Accounts
// made before salts existed keep the plain key until their next sign-in.
//
// The secret, as Base64 without padding; empty when the salt is not of newAccountSalt()'s
// form. Deliberately slow: never on the window's thread.
QString accountSecret(const QString& password, const QString& salt);
// A fresh salt: 16 random bytes, Base64 without padding (22 characters).
QString newAccountSalt();
// A random value that names one registration attempt: 32 random bytes, Base64 without padding
// (43 characters).
QString newAttemptToken();
