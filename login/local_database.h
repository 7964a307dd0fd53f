#pragma once

#include "local_server.h"

#include <QString>
#include <memory>

struct Settings;

// The demo member that a new local database receives, as the README gives it.
inline constexpr char kDemoEmail[] = "demo@galvora.com.tr";
inline constexpr char kDemoPassword[] = "galvora";

// The folder of the local database server under the user's data directory.
QString defaultLocalServerFolder();

// Starts the program's own database server when no server is configured: creates it on first
// use with the schema and a demo member, gives the program's account a fresh random password
// and points the settings at its socket. Returns the running server, or nothing with an error.
std::unique_ptr<LocalServer> startLocalDatabase(Settings& settings, QString* error,
                                                const QString& folder = defaultLocalServerFolder());
