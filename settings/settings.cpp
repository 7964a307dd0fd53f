#include "settings.h"

#include "user_secret.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>

namespace {

// Makes sure the file exists with owner-only permissions before QSettings writes into it: a new
// file is created at 0600, an existing one that others may read is closed to them.
void createPrivateFile(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  struct stat info {};
  if (::stat(name.constData(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    ::chmod(name.constData(), S_IRUSR | S_IWUSR);
}

// A yes or no written by a person or by QSettings; nothing when the text is empty.
std::optional<bool> choice(const QString& text) {
  const QString value = text.trimmed().toLower();
  if (value.isEmpty()) return std::nullopt;
  return !(value == QLatin1String("0") || value == QLatin1String("false") ||
           value == QLatin1String("no") || value == QLatin1String("off"));
}

// A host that can only be this computer: its name or a loopback address. Anything else, also a
// name that may resolve to a loopback address today, could be reached over a network.
bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QByteArray text = host.toLatin1();
  in_addr v4{};
  if (::inet_pton(AF_INET, text.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.constData(), &v6) == 1)
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  return false;
}

// The days ahead of "Yaklaşan Tarihler": a whole number from 0 up. Anything else is refused
// with a problem and the earlier value kept; a negative count would hide every coming date.
constexpr int kMaxDueDays = 3650;
void readDueDays(const QString& text, const QString& source, Settings& s) {
  if (text.isNull()) return;
  bool ok = false;
  const int days = text.trimmed().toInt(&ok);
  if (ok && days >= 0 && days <= kMaxDueDays) {
    s.dueDays = days;
    return;
  }
  if (!s.problem.isEmpty()) s.problem += u'\n';
  s.problem += QStringLiteral(
                   "%1 geçersiz: \"%2\". 0 ile %3 arasında bir gün sayısı olmalıdır; "
                   "%4 gün kullanılıyor.")
                   .arg(source, text)
                   .arg(kMaxDueDays)
                   .arg(s.dueDays);
}

void overrideFromEnvironment(Settings& s) {
  auto text = [](const char* name, QString& target) {
    if (qEnvironmentVariableIsSet(name)) target = qEnvironmentVariable(name);
  };
  text("GALVORA_DB_SERVER", s.server);
  text("GALVORA_DB_SERVERS", s.servers);
  text("GALVORA_DB_SOCKET", s.socket);
  text("GALVORA_DB_NAME", s.database);
  text("GALVORA_DB_REGISTRATION_USER", s.registrationUser);
  if (qEnvironmentVariableIsSet("GALVORA_DB_REGISTRATION_PASSWORD")) {
    s.registrationPassword = qEnvironmentVariable("GALVORA_DB_REGISTRATION_PASSWORD");
    s.registrationPasswordUnreadable = false;
  }
  text("GALVORA_DB_TLS_CA", s.tlsCaFile);
  text("GALVORA_VENDOR_URL", s.vendorUrl);
  text("GALVORA_QR_SERVICE_HOST", s.qrServiceHost);
  text("GALVORA_VEHICLE_PAGE_HOST", s.vehiclePageHost);
  text("GALVORA_DATA_FOLDER", s.dataFolder);
  bool ok = false;
  const int port = qEnvironmentVariableIntValue("GALVORA_DB_PORT", &ok);
  if (ok) s.port = port;
  const int timeout = qEnvironmentVariableIntValue("GALVORA_DB_TIMEOUT", &ok);
  if (ok) s.timeoutSeconds = timeout;
  if (qEnvironmentVariableIsSet("GALVORA_DUE_DAYS"))
    readDueDays(qEnvironmentVariable("GALVORA_DUE_DAYS"),
                QStringLiteral("GALVORA_DUE_DAYS ortam değişkeni"), s);
  if (const auto tls = choice(qEnvironmentVariable("GALVORA_DB_TLS_REQUIRED"))) s.tlsRequired = tls;
  if (const auto empty = choice(qEnvironmentVariable("GALVORA_EMPTY_DEMO"))) s.emptyDemo = *empty;
}

// A password of the file: `key` in clear text (written by an installer, say) or `key`_protected.
// Sets `unreadable` and the problem when a protected one cannot be opened. True when it was
// found in clear text, so that the file is rewritten.
bool readSecret(const QSettings& ini, const QString& key, const QString& path, QString& target,
                bool& unreadable, QString& problem) {
  const QString clear = ini.value(key).toString();
  const QString protectedText = ini.value(key + QStringLiteral("_protected")).toString();
  if (!clear.isEmpty()) {
    target = clear;
    return true;
  }
  if (protectedText.isEmpty()) return false;
  QString why;
  if (const auto plain = UserSecret().unprotect(protectedText, &why)) {
    target = QString::fromUtf8(*plain);
  } else {
    unreadable = true;
    if (problem.isEmpty())
      problem = QStringLiteral(
                    "Ayarlardaki veritabanı şifresi açılamadı (%1). %2\n"
                    "Şifreyi ayar dosyasına yeniden %3= olarak yazın.")
                    .arg(path, why, key);
  }
  return false;
}

// Writes a password in protected form only; false (the file keeps what it has) when it cannot
// be protected.
bool writeSecret(QSettings& ini, const QString& key, const QString& secret, QString* error) {
  QString protectedText;
  if (!secret.isEmpty()) {
    QString why;
    protectedText = UserSecret().protect(secret.toUtf8(), &why);
    if (protectedText.isEmpty()) {
      if (error) *error = QStringLiteral("Veritabanı şifresi korunamadı: %1").arg(why);
      return false;
    }
  }
  ini.remove(key);
  ini.setValue(key + QStringLiteral("_protected"), protectedText);
  return true;
}

}  // namespace

Settings Settings::asRegistration() const {
  Settings s = *this;
  s.userName = registrationUser;
  s.password = registrationPassword;
  s.passwordUnreadable = registrationPasswordUnreadable;
  s.memberAccount = false;
  return s;
}

Settings Settings::asMember(const QString& account, const QString& memberPassword) const {
  Settings s = *this;
  s.userName = account;
  s.password = memberPassword;
  s.passwordUnreadable = false;
  s.problem.clear();
  s.memberAccount = true;
  return s;
}

QList<ServerAddress> Settings::serverAddresses() const {
  if (!socket.isEmpty()) return {};
  QList<ServerAddress> list;
  for (const QString& part : servers.split(u',', Qt::SkipEmptyParts)) {
    QString host = part.trimmed();
    int portNumber = 3306;
    // "[::1]:3306" for an IPv6 address; a bare IPv6 address has more than one colon.
    const qsizetype colon = host.lastIndexOf(u':');
    const bool bracketed = host.startsWith(u'[');
    if (colon > 0 && (bracketed || host.count(u':') == 1)) {
      bool ok = false;
      const int p = host.mid(colon + 1).toInt(&ok);
      if (ok && p > 0 && p < 65536 && (!bracketed || host.at(colon - 1) == u']')) {
        portNumber = p;
        host.truncate(colon);
      }
    }
    if (bracketed && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    if (!host.isEmpty()) list.append({host, portNumber});
  }
  if (list.isEmpty() && !server.isEmpty()) list.append({server, port});
  return list;
}

bool Settings::requiresTls() const {
  if (tlsRequired) return *tlsRequired;
  // A socket, or the program's own server, never leaves this computer; a list of servers is
  // local only when each of them is.
  const QList<ServerAddress> addresses = serverAddresses();
  if (addresses.isEmpty()) return false;
  return std::any_of(addresses.begin(), addresses.end(),
                     [](const ServerAddress& a) { return !isLoopbackHost(a.host); });
}

QString Settings::defaultPath() {
  if (qEnvironmentVariableIsSet("GALVORA_CONFIG")) return qEnvironmentVariable("GALVORA_CONFIG");
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/galvora.ini";
}

Settings Settings::load(const QString& path) {
  const bool existed = QFile::exists(path);
  createPrivateFile(path);
  Settings s;
  bool rewrite = !existed;
  {
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup("database");
    s.server = ini.value("server", s.server).toString();
    s.port = ini.value("port", s.port).toInt();
    // Unquoted commas make QSettings read a list.
    const QVariant list = ini.value("servers");
    s.servers =
        list.typeId() == QMetaType::QStringList ? list.toStringList().join(u',') : list.toString();
    s.socket = ini.value("socket", s.socket).toString();
    s.database = ini.value("name", s.database).toString();
    s.tlsCaFile = ini.value("tls_ca_file", s.tlsCaFile).toString();
    // No key: chosen by where the server is. A value, also "false", is the user's choice.
    s.tlsRequired = choice(ini.value("tls_required").toString());
    s.timeoutSeconds = ini.value("timeout_seconds", s.timeoutSeconds).toInt();
    s.registrationUser = ini.value("registration_user", s.registrationUser).toString();
    // The older shared account's name and password: no longer used, and no installation may
    // keep a password that opens every member's data.
    for (const char* older : {"user", "password", "password_protected"})
      rewrite = ini.contains(QLatin1String(older)) || rewrite;
    rewrite = readSecret(ini, QStringLiteral("registration_password"), path, s.registrationPassword,
                         s.registrationPasswordUnreadable, s.problem) ||
              rewrite;
    ini.endGroup();
    ini.beginGroup("web");
    s.vendorUrl = ini.value("vendor_url", s.vendorUrl).toString();
    s.qrServiceHost = ini.value("qr_service_host", s.qrServiceHost).toString();
    s.vehiclePageHost = ini.value("vehicle_page_host", s.vehiclePageHost).toString();
    ini.endGroup();
    s.dataFolder = ini.value("files/data_folder", s.dataFolder).toString();
    readDueDays(ini.value("lists/due_days").toString(),
                QStringLiteral("Ayar dosyasındaki lists/due_days"), s);
    s.emptyDemo = ini.value("demo/empty_stock", s.emptyDemo).toBool();
  }
  QString error;
  if (rewrite && !s.save(path, &error) && s.problem.isEmpty()) s.problem = error;
  overrideFromEnvironment(s);
  return s;
}

QList<std::pair<const char*, const char*>> Settings::environmentVariables() {
  return {{"GALVORA_CONFIG", "ayar dosyasının yolu"},
          {"GALVORA_DB_SERVER", "database/server"},
          {"GALVORA_DB_SERVERS", "database/servers"},
          {"GALVORA_DB_PORT", "database/port"},
          {"GALVORA_DB_SOCKET", "database/socket"},
          {"GALVORA_DB_NAME", "database/name"},
          {"GALVORA_DB_REGISTRATION_USER", "database/registration_user"},
          {"GALVORA_DB_REGISTRATION_PASSWORD", "database/registration_password"},
          {"GALVORA_DB_TLS_CA", "database/tls_ca_file"},
          {"GALVORA_DB_TLS_REQUIRED", "database/tls_required"},
          {"GALVORA_DB_TIMEOUT", "database/timeout_seconds"},
          {"GALVORA_VENDOR_URL", "web/vendor_url"},
          {"GALVORA_QR_SERVICE_HOST", "web/qr_service_host"},
          {"GALVORA_VEHICLE_PAGE_HOST", "web/vehicle_page_host"},
          {"GALVORA_DATA_FOLDER", "files/data_folder"},
          {"GALVORA_DUE_DAYS", "lists/due_days"},
          {"GALVORA_EMPTY_DEMO", "demo/empty_stock"}};
}

bool Settings::save(const QString& path, QString* error) const {
  createPrivateFile(path);
  QSettings ini(path, QSettings::IniFormat);
  ini.beginGroup("database");
  // A password that cannot be protected stays as the file has it rather than be lost.
  if (!writeSecret(ini, QStringLiteral("registration_password"), registrationPassword, error))
    return false;
  for (const char* older : {"user", "password", "password_protected"}) ini.remove(older);
  ini.setValue("server", server);
  ini.setValue("port", port);
  if (servers.isEmpty())
    ini.remove("servers");
  else
    ini.setValue("servers", servers);
  ini.setValue("socket", socket);
  ini.setValue("name", database);
  ini.setValue("registration_user", registrationUser);
  ini.setValue("tls_ca_file", tlsCaFile);
  // The default is left unwritten, so that it keeps following the server's place.
  if (tlsRequired)
    ini.setValue("tls_required", *tlsRequired);
  else
    ini.remove("tls_required");
  ini.setValue("timeout_seconds", timeoutSeconds);
  ini.endGroup();
  ini.beginGroup("web");
  ini.setValue("vendor_url", vendorUrl);
  ini.setValue("qr_service_host", qrServiceHost);
  ini.setValue("vehicle_page_host", vehiclePageHost);
  ini.endGroup();
  ini.setValue("files/data_folder", dataFolder);
  ini.setValue("lists/due_days", dueDays);
  ini.setValue("demo/empty_stock", emptyDemo);
  ini.sync();
  return ini.status() == QSettings::NoError;
}
