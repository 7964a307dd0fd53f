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

void overrideFromEnvironment(Settings& s) {
  auto text = [](const char* name, QString& target) {
    if (qEnvironmentVariableIsSet(name)) target = qEnvironmentVariable(name);
  };
  text("GALVORA_DB_SERVER", s.server);
  text("GALVORA_DB_SOCKET", s.socket);
  text("GALVORA_DB_NAME", s.database);
  text("GALVORA_DB_USER", s.userName);
  if (qEnvironmentVariableIsSet("GALVORA_DB_PASSWORD")) {
    s.password = qEnvironmentVariable("GALVORA_DB_PASSWORD");
    s.passwordUnreadable = false;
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
  if (const auto tls = choice(qEnvironmentVariable("GALVORA_DB_TLS_REQUIRED"))) s.tlsRequired = tls;
}

}  // namespace

bool Settings::requiresTls() const {
  if (tlsRequired) return *tlsRequired;
  // A socket, or the program's own server, never leaves this computer.
  if (!socket.isEmpty() || server.isEmpty()) return false;
  return !isLoopbackHost(server);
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
    s.socket = ini.value("socket", s.socket).toString();
    s.database = ini.value("name", s.database).toString();
    s.userName = ini.value("user", s.userName).toString();
    s.tlsCaFile = ini.value("tls_ca_file", s.tlsCaFile).toString();
    // No key: chosen by where the server is. A value, also "false", is the user's choice.
    s.tlsRequired = choice(ini.value("tls_required").toString());
    s.timeoutSeconds = ini.value("timeout_seconds", s.timeoutSeconds).toInt();
    const QString clearPassword = ini.value("password").toString();
    const QString protectedPassword = ini.value("password_protected").toString();
    ini.endGroup();
    ini.beginGroup("web");
    s.vendorUrl = ini.value("vendor_url", s.vendorUrl).toString();
    s.qrServiceHost = ini.value("qr_service_host", s.qrServiceHost).toString();
    s.vehiclePageHost = ini.value("vehicle_page_host", s.vehiclePageHost).toString();
    ini.endGroup();
    s.dataFolder = ini.value("files/data_folder", s.dataFolder).toString();

    if (!clearPassword.isEmpty()) {
      s.password = clearPassword;
    } else if (!protectedPassword.isEmpty()) {
      QString why;
      if (const auto plain = UserSecret().unprotect(protectedPassword, &why)) {
        s.password = QString::fromUtf8(*plain);
      } else {
        s.passwordUnreadable = true;
        s.problem = QStringLiteral(
                        "Ayarlardaki veritabanı şifresi açılamadı (%1). %2\n"
                        "Şifreyi ayar dosyasına yeniden password= olarak yazın.")
                        .arg(path, why);
      }
    }
    rewrite = rewrite || !clearPassword.isEmpty();
  }
  QString error;
  if (rewrite && !s.save(path, &error) && s.problem.isEmpty()) s.problem = error;
  overrideFromEnvironment(s);
  return s;
}

bool Settings::save(const QString& path, QString* error) const {
  createPrivateFile(path);
  QString protectedPassword;
  if (!password.isEmpty()) {
    QString why;
    protectedPassword = UserSecret().protect(password.toUtf8(), &why);
    if (protectedPassword.isEmpty()) {
      // Leave the password as the file has it rather than lose it.
      if (error) *error = QStringLiteral("Veritabanı şifresi korunamadı: %1").arg(why);
      return false;
    }
  }
  QSettings ini(path, QSettings::IniFormat);
  ini.beginGroup("database");
  ini.setValue("server", server);
  ini.setValue("port", port);
  ini.setValue("socket", socket);
  ini.setValue("name", database);
  ini.setValue("user", userName);
  ini.remove("password");
  ini.setValue("password_protected", protectedPassword);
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
  ini.sync();
  return ini.status() == QSettings::NoError;
}
