#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

// Settings of the installation. They live in a per-user INI file (mode 0600); environment
// variables named GALVORA_… override single values, for CI and for a quick trial. The database
// password is kept in the file only in protected form (see UserSecret).
// One server of a list, as "host:port" names it.
struct ServerAddress {
  QString host;
  int port = 3306;
  bool operator==(const ServerAddress&) const = default;
};

struct Settings {
  QString server;  // empty: the program runs its own local database
  int port = 3306;
  // Several servers (the nodes of a cluster), "host:port" separated by commas, tried in order;
  // when set, it takes the place of `server` and `port`.
  QString servers;
  QString socket;  // Unix socket of a server on this machine, instead of host and port
  // The member schema: the views through which a member reaches its own rows.
  QString database = QStringLiteral("vistakodata_uye");
  // The account a link signs in as (not stored): the registration account's, a member's, or
  // the local database's own. The settings file holds no account but the registration one.
  QString userName;
  QString password;
  // The account that signs nobody in: it only runs the registration routines. The login window
  // uses it before sign-in.
  QString registrationUser = QStringLiteral("galvora_kayit");
  QString registrationPassword;
  // A member's own link (not stored): it accepts no other login method than the member
  // account's.
  bool memberAccount = false;
  QString tlsCaFile;  // CA certificate that the server's certificate must chain to
  // Refuse a link without verified TLS: explicitly on or off, or (empty) by where the server is.
  std::optional<bool> tlsRequired;
  QString vendorUrl;  // shown and opened by the login window
  QString qrServiceHost;
  QString vehiclePageHost;
  QString dataFolder;       // where the program's files live when not beside the program
  int timeoutSeconds = 30;  // a server that stops answering ends a statement after this long
  int dueDays = 30;         // a date ending within this many days is shown as coming up
  bool emptyDemo = false;   // the local database's new demo member starts without sample stock

  // Why the settings could not be read in full (a protected password that cannot be opened,
  // say); empty when all is well. The program shows it.
  QString problem;
  // The database password is in the file but could not be read: nothing may connect, least
  // of all with an empty password in its place.
  bool passwordUnreadable = false;
  bool registrationPasswordUnreadable = false;

  bool usesLocalServer() const {
    return server.isEmpty() && socket.isEmpty() && servers.trimmed().isEmpty();
  }
  // The servers to try, in order: those of `servers`, else `server` and `port`; none for a
  // socket or the local server. A part that names no host is left out.
  QList<ServerAddress> serverAddresses() const;
  // Whether a link must be encrypted with a verified certificate before credentials go out.
  bool requiresTls() const;

  // The same server and schema as the registration account, or as the member account
  // `account` with the secret it signs in with.
  Settings asRegistration() const;
  Settings asMember(const QString& account, const QString& memberPassword) const;

  // The environment variables that override single values, with what each sets.
  static QList<std::pair<const char*, const char*>> environmentVariables();

  // GALVORA_CONFIG, or galvora.ini in the user's configuration folder.
  static QString defaultPath();
  // Reads the file, creating it with the defaults when it is missing. A password written there
  // in clear text (by an installer, say) is rewritten in protected form.
  static Settings load(const QString& path = defaultPath());
  bool save(const QString& path = defaultPath(), QString* error = nullptr) const;
};
