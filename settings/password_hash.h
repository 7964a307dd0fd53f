#pragma once

#include <QString>

// Member passwords are stored as salted, deliberately slow hashes (argon2id), never as typed.
QString hashPassword(const QString& password);
bool isPasswordHash(const QString& stored);
// True when the typed password matches what is stored: a hash that verifies, or, for rows of an
// older database that still hold the password itself, exactly that text.
bool passwordMatches(const QString& stored, const QString& typed);
// True for what should be hashed again at the next sign-in: a clear-text password of an older
// database, or a hash made with weaker parameters than today's.
bool passwordNeedsRehash(const QString& stored);
