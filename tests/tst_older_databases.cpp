// Older databases in the character sets and collations they come in: the schema, the upgrade
// and the member schema take their tables as they are, and members sign in, register and save
// on them.
#include "account_key.h"
#include "local_server.h"
#include "schema_version.h"
#include "test_server.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

namespace {

QByteArray resource(const QString& name) {
  QFile file(QStringLiteral(":/db/") + name);
  if (!file.open(QIODevice::ReadOnly)) qFatal("no %s", qPrintable(name));
  return file.readAll();
}

// The tables an older database has, in `charset` and `collation`: those of db/schema.sql the
// older program knew, without the later e-mail column, history and version.
QByteArray olderTables(const QString& charset, const QString& collation) {
  QString schema = QString::fromUtf8(resource(QStringLiteral("schema.sql")));
  schema.replace(QStringLiteral("DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci"),
                 QStringLiteral("DEFAULT CHARSET=%1 COLLATE=%2").arg(charset, collation));
  return schema.toUtf8() +
         "\nDROP TABLE ARACGECMISI; DROP TABLE SEMASURUMU;"
         "ALTER TABLE KULLANICILAR DROP INDEX UX_KULLANICILAR_EMAILTEKIL, DROP COLUMN EMAILTEKIL;";
}

}  // namespace

class OlderDatabasesTest : public QObject {
  Q_OBJECT
  TestServer& server_ = TestServer::instance();

  std::optional<DbFailure> run(const QByteArray& sql, const QString& database) {
    return server_.server().runScript(sql, database);
  }
  std::unique_ptr<SqlLink> signIn(const QString& user, const QString& password,
                                  const QString& database) {
    LinkSettings link;
    link.socket = server_.server().socketPath();
    link.user = user;
    link.password = password;
    link.database = database;
    auto sql = std::make_unique<SqlLink>(link);
    const auto failure = sql->connect();
    if (failure) qWarning("%s: %s", qPrintable(user), qPrintable(failure->text));
    return failure ? nullptr : std::move(sql);
  }

 private Q_SLOTS:
  void olderCollations_data() {
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("collation");
    QTest::newRow("utf8mb4_general_ci") << "utf8mb4"
                                        << "utf8mb4_general_ci";
    QTest::newRow("utf8mb4_turkish_ci") << "utf8mb4"
                                        << "utf8mb4_turkish_ci";
    QTest::newRow("utf8mb3_general_ci") << "utf8mb3"
                                        << "utf8mb3_general_ci";
    QTest::newRow("utf8mb3_turkish_ci") << "utf8mb3"
                                        << "utf8mb3_turkish_ci";
    QTest::newRow("latin5_turkish_ci") << "latin5"
                                       << "latin5_turkish_ci";
  }
  // Upgrade, member schema, an older member's sign-in and save, a new registration: all on
  // tables of that collation (the scripts' own tables are utf8mb4_unicode_ci).
  void olderCollations() {
    QFETCH(QString, charset);
    QFETCH(QString, collation);
    static int round = 0;
    ++round;
    const QString base = QStringLiteral("eski%1").arg(round);
    const QString members = base + QStringLiteral("_uye");
    // Account names are server-wide: each round's members have numbers of their own.
    const int first = 7000 + 100 * round;
    const auto cleanUp = qScopeGuard([&] {
      for (int n = first; n < first + 5; ++n)
        server_.exec(QStringLiteral("DROP USER IF EXISTS 'u%1'@'%'").arg(n));
      server_.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(members));
      server_.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(base));
    });
    // The server's own default for the database, as an older installation made it.
    QVERIFY(
        !run(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(base).toUtf8(), {}));
    QVERIFY(!run(olderTables(charset, collation) +
                     QStringLiteral("ALTER TABLE KULLANICILAR AUTO_INCREMENT = %1;"
                                    "INSERT INTO KULLANICILAR (EMAIL, SIFRE, DURUM, SIRKETKODU) "
                                    "VALUES ('eski@ornek.com.tr', 'eski123', 'A', '%1');"
                                    "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI, MARKASI) "
                                    "VALUES ('%1', '34 ÇĞ 34', 'TOFAŞ');")
                         .arg(first)
                         .toUtf8(),
                 base));
    for (const QString& script : {QStringLiteral("schema.sql"), QStringLiteral("upgrade.sql")}) {
      const auto failure = run(resource(script), base);
      QVERIFY2(!failure, qPrintable(script + ": " + (failure ? failure->text : QString())));
    }
    const auto failure =
        run("SET @galvora_members = '" + members.toUtf8() + "';\n" + resource("members.sql"), base);
    QVERIFY2(!failure, qPrintable(failure ? failure->text : QString()));
    // A new member registers (its company code is checked against every table) and is found
    // at sign-in.
    SqlLink admin(server_.server().adminLink(base));
    QVERIFY(!admin.connect());
    auto registered =
        admin.query(QStringLiteral("CALL `%1`.UYE_KAYDET('yeni@ornek.com.tr', 'x', :K, "
                                   "'c2FsdHNhbHRzYWx0c2FsdA', :K, '{\"FIRMAADI\": \"Şahin Oto\"}')")
                        .arg(members),
                    {{":K", accountKey(QStringLiteral("yeni-parola"))}});
    QVERIFY2(registered && registered->next(), qPrintable(registered.failure().text));
    QCOMPARE(registered->value(0).toInt(), first + 1);
    auto accounts =
        admin.query(QStringLiteral("CALL `%1`.UYE_HESAPLARI('yeni@ornek.com.tr')").arg(members));
    QVERIFY2(accounts, qPrintable(accounts.failure().text));
    QCOMPARE(accounts->size(), 1);
    QCOMPARE(server_
                 .scalar(QStringLiteral("SELECT SCHEMA_COMMENT FROM information_schema.SCHEMATA "
                                        "WHERE SCHEMA_NAME = '%1'")
                             .arg(members))
                 .toString(),
             "galvora");

    // The older member gets its account as the administrator gives it, signs in and saves.
    server_.exec(QStringLiteral("CALL `%1`.UYE_HESABI_KUR(%2, :A)").arg(members).arg(first),
                 {{":A", accountKey(QStringLiteral("eski123"))}});
    auto older = signIn(QStringLiteral("u%1").arg(first), QStringLiteral("eski123"), members);
    QVERIFY(older);
    auto version = older->query(QStringLiteral("SELECT SEMA_SURUMU(), ARAC_GECMISI_UYUMLU()"));
    QVERIFY2(version && version->next(), qPrintable(version.failure().text));
    QCOMPARE(version->value(0).toInt(), kSchemaVersion);
    QCOMPARE(version->value(1).toInt(), 1);
    auto saved =
        older->execute(QStringLiteral("UPDATE ARACLAR SET MARKASI = :M WHERE PLAKASI = :P"),
                       {{":M", QStringLiteral("FİAT")}, {":P", QStringLiteral("34 ÇĞ 34")}});
    QVERIFY2(saved, qPrintable(saved.failure().text));
    QCOMPARE(saved->foundRows, qulonglong(1));
    auto added = older->execute(
        QStringLiteral("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES (:S, 'YENİ')"),
        {{":S", QString::number(first)}});
    QVERIFY2(added, qPrintable(added.failure().text));
    QCOMPARE(server_
                 .scalar(QStringLiteral("SELECT CONCAT(ESKIDEGER, '>', YENIDEGER, '/', KULLANICI) "
                                        "FROM `%1`.ARACGECMISI WHERE ISLEM = 'DEGISIKLIK'")
                             .arg(base))
                 .toString(),
             "TOFAŞ>FİAT/eski@ornek.com.tr");
  }

  // A member schema that a failed run left half made is taken away again by the program's own
  // set-up, so that nobody signs in to it; one that was complete before stays.
  void failedMemberSetUpLeavesNoMemberSchema() {
    const auto failing = [&](const QByteArray& script) {
      // The set-up's script fails half-way; what the set-up runs after it, as it stands.
      QByteArray broken = script;
      const qsizetype at = broken.indexOf("-- The views:");
      if (at >= 0) broken.insert(at, "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'deneme';\n");
      return run(broken, {});
    };
    QString error;
    QVERIFY(!provisionMembers(failing, QStringLiteral("vistakodata"), QStringLiteral("yarim_uye"),
                              QStringLiteral("galvora_kayit"), accountKey(QStringLiteral("kayit")),
                              &error));
    QVERIFY(error.contains("deneme"));
    QCOMPARE(server_
                 .scalar("SELECT COUNT(*) FROM information_schema.SCHEMATA "
                         "WHERE SCHEMA_NAME = 'yarim_uye'")
                 .toInt(),
             0);
    const QString complete = server_.provisionMembers();
    QVERIFY(!provisionMembers(failing, QStringLiteral("vistakodata"), complete,
                              QStringLiteral("galvora_kayit"), accountKey(QStringLiteral("kayit")),
                              &error));
    QCOMPARE(server_
                 .scalar("SELECT COUNT(*) FROM information_schema.SCHEMATA "
                         "WHERE SCHEMA_NAME = :S",
                         {{":S", complete}})
                 .toInt(),
             1);
  }
};

QTEST_GUILESS_MAIN(OlderDatabasesTest)
#include "tst_older_databases.moc"
