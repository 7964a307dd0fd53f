#include "local_database.h"

#include "account_key.h"
#include "database.h"
#include "member_table.h"
#include "password_hash.h"
#include "sample_stock.h"
#include "settings.h"
#include "user_secret.h"
#include "waiting.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDate>
#include <QDeadlineTimer>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <functional>
#include <mutex>

namespace {

QString randomPassword() {
  if (sodium_init() < 0) return {};
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  QString password;
  for (int i = 0; i < 32; ++i)
    password += QChar(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
  return password;
}

int openLockFile(const QString& path) {
  return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// Held while a copy decides whether to start, join, leave or stop the server.
class ControlLock {
 public:
  explicit ControlLock(const QString& folder) : fd_(openLockFile(folder + "/control.lock")) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~ControlLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// True when no copy holds a share of the server. Asked under the control lock, before this
// copy takes its own share or after it gave it up, so nobody joins or leaves meanwhile.
bool nobodyElseUses(const QString& clientsPath) {
  const int probe = openLockFile(clientsPath);
  if (probe < 0) return false;
  const bool alone = ::flock(probe, LOCK_EX | LOCK_NB) == 0;
  ::close(probe);
  return alone;
}

QString clientsLockPath(const LocalServer& server) { return server.baseFolder() + "/clients.lock"; }

// The local database's names: the program decides them, whatever the settings say.
const QString kBaseSchema = QStringLiteral("vistakodata");
const QString kMemberSchema = QStringLiteral("vistakodata_uye");
// The program's own account on the tables: it adds the demo member's row, and is handed no
// member's password.
const QString kProgramAccount = QStringLiteral("galvora_yerel");
const QString kRegistrationAccount = QStringLiteral("galvora_kayit");

QString passwordFile(const LocalServer& server, const QString& account) {
  return server.baseFolder() + QStringLiteral("/%1.secret").arg(account);
}

bool storePassword(const LocalServer& server, const QString& account, const QString& password,
                   QString* error) {
  const QString protectedText = UserSecret().protect(password.toUtf8(), error);
  if (protectedText.isEmpty()) return false;
  QSaveFile file(passwordFile(server, account));
  if (!file.open(QIODevice::WriteOnly) || file.write(protectedText.toLatin1()) < 0 ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.commit()) {
    *error = QStringLiteral("Yerel veritabanı hesabı saklanamadı: %1").arg(file.fileName());
    return false;
  }
  return true;
}

QString storedPassword(const LocalServer& server, const QString& account, QString* error) {
  QFile file(passwordFile(server, account));
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Yerel veritabanı hesabı okunamadı: %1").arg(file.fileName());
    return {};
  }
  const auto plain = UserSecret().unprotect(QString::fromLatin1(file.readAll()), error);
  return plain ? QString::fromUtf8(*plain) : QString();
}

// Members of an earlier local database without accounts of their own: those whose password is
// still in clear text get theirs from the server, which makes the key from it.
bool moveOlderMembers(const LocalServer& server, QString* error) {
  if (auto failure = server.runScript(
          QStringLiteral("CALL `%1`.ESKI_UYELERI_TASI()").arg(kMemberSchema).toUtf8())) {
    *error = failure->text;
    return false;
  }
  return true;
}

// Adds the demo member, with its own account, to a database without members: the row through
// the program's account, the account through the administrator's routine.
bool addDemoMemberIfEmpty(const LocalServer& server, const Settings& settings, QString* error) {
  Settings tables = settings;
  tables.database = kBaseSchema;
  Database db(tables);
  auto count =
      db.read({}, QStringLiteral("SELECT COUNT(*) FROM KULLANICILAR"), {}, Report::ToCaller);
  if (!count || !count->next()) {
    *error = count ? QString() : count.failure().text;
    return false;
  }
  if (count->value(0).toInt() > 0) return true;  // only a new database gets the demo member
  const Bindings demo{{QStringLiteral("FIRMAADI"), QStringLiteral("Demo Otomotiv Ltd. Şti.")},
                      {QStringLiteral("FIRMAKISAADI"), QStringLiteral("DEMO")},
                      {QStringLiteral("YETKILI1"), QStringLiteral("Deniz Yılmaz")},
                      {QStringLiteral("CEPNO"), QStringLiteral("05550000000")},
                      {QStringLiteral("EMAIL"), QString::fromLatin1(kDemoEmail)},
                      {QStringLiteral("SIFRE"), hashPassword(QString::fromLatin1(kDemoPassword))},
                      {QStringLiteral("KAYITTARIHI"), QDate::currentDate()},
                      {QStringLiteral("IL"), QStringLiteral("İSTANBUL")},
                      {QStringLiteral("ULKE"), QStringLiteral("TÜRKİYE")},
                      {QStringLiteral("DURUM"), QStringLiteral("A")},
                      {QStringLiteral("SEKTOR"), QStringLiteral("GALVORA")}};
  qulonglong kayitno = 0;
  const auto outcome = db.transaction(
      {},
      [&](Transaction& t) {
        auto inserted = insertMember(t, demo);
        kayitno = inserted ? *inserted : 0;
        return bool(inserted);
      },
      Report::ToCaller);
  if (!outcome) {
    if (outcome.failure) *error = outcome.failure->text;
    return false;
  }
  // The administrator's routine gives a one-time password; the demo's is known to everybody and
  // stays, until the demo member changes it.
  const QString key = accountKey(QString::fromLatin1(kDemoPassword));
  if (auto failure = server.runScript(
          QStringLiteral("CALL `%1`.UYE_HESABI_KUR(%2, '%3');\n"
                         "UPDATE `%4`.UYEHESAPLARI SET GECICI = 0 WHERE KAYITNO = %2;")
              .arg(kMemberSchema)
              .arg(kayitno)
              .arg(key, kBaseSchema)
              .toUtf8())) {
    *error = failure->text;
    return false;
  }
  // A new user sees the program at work; only the new demo member gets it, never later.
  if (settings.emptyDemo) return true;
  return addSampleStock(db, QString::number(kayitno), QString::fromLatin1(kDemoEmail),
                        QDate::currentDate(), error);
}

}  // namespace

QString defaultLocalServerFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/mariadb";
}

std::unique_ptr<LocalDatabase> LocalDatabase::start(Settings& settings, QString* error,
                                                    const QString& folder) {
  std::unique_ptr<LocalDatabase> local(new LocalDatabase(folder));
  if (!local->join(settings, error)) return nullptr;
  return local;
}

namespace {

// Starts given up that still run.
std::atomic<int> abandonedStarts{0};

// Whether the user gave up waiting for a start that runs on a thread of its own.
class StartProgress {
 public:
  std::function<bool()> givenUpCheck(const std::shared_ptr<StartProgress>& self) const {
    return [self] {
      const std::lock_guard lock(self->mutex_);
      return self->givenUp_;
    };
  }
  void giveUp() {
    const std::lock_guard lock(mutex_);
    givenUp_ = true;
    if (!ended_) ++abandonedStarts;
  }
  // Called once the start has ended; false when it was given up, and its result is to be
  // undone by the caller, after which it calls abandonedEnded().
  bool endUnlessGivenUp() {
    const std::lock_guard lock(mutex_);
    ended_ = !givenUp_;
    return ended_;
  }
  static void abandonedEnded() { --abandonedStarts; }

 private:
  std::mutex mutex_;
  bool givenUp_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<LocalDatabase> LocalDatabase::startWhileWaiting(QWidget* over, Settings& settings,
                                                                QString* error, bool* cancelled,
                                                                const QString& folder) {
  struct Started {
    std::unique_ptr<LocalDatabase> local;
    Settings settings;
    QString error;
  };
  const auto progress = std::make_shared<StartProgress>();
  // The work keeps its own copies: a start given up may still run after this returns.
  WaitResult<Started> result = waitFor<Started>(
      over, kLocalStartReason,
      [progress, settings, folder] {
        Started started{nullptr, settings, {}};
        std::unique_ptr<LocalDatabase> local(new LocalDatabase(folder));
        local->server_.setGiveUp(progress->givenUpCheck(progress));
        if (local->join(started.settings, &started.error)) started.local = std::move(local);
        local.reset();
        if (started.local) started.local->server_.setGiveUp({});
        if (progress->endUnlessGivenUp()) return started;
        started.local.reset();  // nobody takes this share: it ends here
        StartProgress::abandonedEnded();
        return started;
      },
      [progress] { progress->giveUp(); });
  *cancelled = result.cancelled();
  if (result.cancelled()) return nullptr;
  settings = result.value->settings;
  *error = result.value->error;
  return std::move(result.value->local);
}

bool LocalDatabase::waitForAbandonedStarts(int ms) {
  const QDeadlineTimer deadline(ms);
  while (abandonedStarts > 0 && !deadline.hasExpired()) QThread::msleep(10);
  return abandonedStarts == 0;
}

bool LocalDatabase::join(Settings& settings, QString* error) {
  // Nothing connects with these settings until this copy holds the accounts' passwords.
  settings.passwordUnreadable = true;
  settings.registrationPasswordUnreadable = true;
  settings.database = kMemberSchema;
  settings.userName = kProgramAccount;
  settings.registrationUser = kRegistrationAccount;
  settings.memberAccount = false;
  if (!server_.initialise(error)) return false;
  const ControlLock control(server_.baseFolder());
  const bool alone = control.held() && nobodyElseUses(clientsLockPath(server_));
  clientsLock_ = openLockFile(clientsLockPath(server_));
  if (!control.held() || clientsLock_ < 0 || ::flock(clientsLock_, LOCK_SH) != 0) {
    *error = QStringLiteral("Yerel veritabanı klasörü kilitlenemedi: %1").arg(server_.baseFolder());
    return false;
  }
  if (!server_.start(error)) return false;
  settings.socket = server_.socketPath();
  if (!alone) {
    // Another copy uses the server: keep its accounts as they are. A password that cannot be
    // read leaves the settings unable to connect, never with an empty password.
    settings.password = storedPassword(server_, kProgramAccount, error);
    settings.registrationPassword = storedPassword(server_, kRegistrationAccount, error);
    settings.passwordUnreadable = settings.password.isEmpty();
    settings.registrationPasswordUnreadable = settings.registrationPassword.isEmpty();
    return !settings.passwordUnreadable && !settings.registrationPasswordUnreadable;
  }
  const QString password = randomPassword();
  const QString registrationPassword = randomPassword();
  if (!provisionDatabase(server_, kBaseSchema, kProgramAccount, password, error) ||
      !provisionMembers(server_, kBaseSchema, kMemberSchema, kRegistrationAccount,
                        accountKey(registrationPassword), error) ||
      !moveOlderMembers(server_, error) ||
      !storePassword(server_, kProgramAccount, password, error) ||
      !storePassword(server_, kRegistrationAccount, registrationPassword, error))
    return false;
  // The account that earlier versions signed everybody in with is not needed any more.
  server_.runScript("DROP USER IF EXISTS 'wmyeogn5'@'localhost'");
  QFile::remove(server_.baseFolder() + QStringLiteral("/program-account.secret"));
  settings.password = password;
  settings.registrationPassword = registrationPassword;
  settings.passwordUnreadable = false;
  settings.registrationPasswordUnreadable = false;
  return addDemoMemberIfEmpty(server_, settings, error);
}

LocalDatabase::~LocalDatabase() { leave(); }

void LocalDatabase::leave() {
  if (clientsLock_ < 0) return;
  const ControlLock control(server_.baseFolder());
  ::close(clientsLock_);
  clientsLock_ = -1;
  if (control.held() && nobodyElseUses(clientsLockPath(server_))) server_.stop();
}

bool LocalDatabase::startAgain(LocalServer server) {
  const ControlLock control(server.baseFolder());
  QString error;
  return server.start(&error);
}
