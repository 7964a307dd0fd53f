#pragma once

#include <QString>

// The key a member's database account is made with (ed25519 authentication), worked out here
// from the password so that the password itself never reaches the server or its logs: what the
// server would store for `IDENTIFIED VIA ed25519 USING PASSWORD('…')`, as Base64 without padding.
QString accountKey(const QString& password);
