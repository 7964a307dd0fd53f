// The program's own database server for installations without a configured server.
#include "database.h"
#include "local_database.h"
#include "password_hash.h"
#include "scripted_dialogs.h"
#include "test_environment.h"

#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

class LocalDatabaseTest : public QObject {
  Q_OBJECT
  ScriptedDialogs dialogs;
  QTemporaryDir folder{QDir::tempPath() + "/galvora-local-XXXXXX"};

  static int count(Database& db, const QString& sql) {
    auto q = db.run("Query1", sql);
    return q && q->next() ? q->value(0).toInt() : -1;
  }

 private Q_SLOTS:
  void initTestCase() { initTestEnvironment(); }

  void firstStartCreatesSchemaAndDemoMember() {
    Settings settings;
    QString error;
    auto server = startLocalDatabase(settings, &error, folder.path());
    QVERIFY2(server, qPrintable(error));
    QCOMPARE(settings.socket, folder.path() + "/mysqld.sock");
    QVERIFY(!settings.password.isEmpty());

    Database db(settings);
    QVERIFY(db.open());
    QCOMPARE(count(db,
                   "SELECT COUNT(*) FROM information_schema.COLUMNS "
                   "WHERE TABLE_SCHEMA = 'vistakodata' AND TABLE_NAME = 'ARACLAR'"),
             186);
    auto q = db.run("Query1", "SELECT * FROM KULLANICILAR WHERE EMAIL = :EMAIL",
                    {{":EMAIL", QString::fromLatin1(kDemoEmail)}});
    QVERIFY(q && q->next());
    const QSqlRecord demo = q->record();
    QVERIFY(passwordMatches(demo.value("SIFRE").toString(), QString::fromLatin1(kDemoPassword)));
    QCOMPARE(demo.value("DURUM").toString(), "A");
    QCOMPARE(demo.value("SIRKETKODU").toString(), demo.value("KAYITNO").toString());
    QCOMPARE(demo.value("USERKOD").toString(), demo.value("KAYITNO").toString());
    QCOMPARE(demo.value("FIRMAKISAADI").toString(), "DEMO");
    QVERIFY(!q->next());
    QVERIFY(dialogs.shown.isEmpty());
  }

  // A later start keeps the data, adds no second demo member and gives the program's account a
  // new password; a server left running by an ended run is replaced.
  void laterStartKeepsDataAndRenewsThePassword() {
    Settings first;
    QString error;
    auto leftover = startLocalDatabase(first, &error, folder.path());
    QVERIFY2(leftover, qPrintable(error));

    Settings second;
    auto server = startLocalDatabase(second, &error, folder.path());
    QVERIFY2(server, qPrintable(error));
    QTRY_VERIFY(!leftover->isRunning());
    QVERIFY(second.password != first.password);

    Database db(second);
    QVERIFY(db.open());
    QCOMPARE(count(db, "SELECT COUNT(*) FROM KULLANICILAR"), 1);
    Database stale(first);
    QVERIFY(!stale.open());
    QCOMPARE(dialogs.errors.size(), 1);  // access denied with the old password
    QVERIFY(dialogs.errors.first().contains("Access denied"));
  }
};

QTEST_MAIN(LocalDatabaseTest)
#include "tst_local_database.moc"
