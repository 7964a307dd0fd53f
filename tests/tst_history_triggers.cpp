// What the server's triggers keep of the vehicles, whichever program writes: a version that
// never repeats for a number, the history in one form, and saves that go on when an
// administrator changed the table after the upgrade.
#include "database.h"
#include "history_columns.h"
#include "schema_version.h"
#include "test_server.h"
#include "vehicle_fields.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

namespace {

QByteArray resource(const QString& name) {
  QFile file(QStringLiteral(":/db/") + name);
  if (!file.open(QIODevice::ReadOnly)) qFatal("no %s", qPrintable(name));
  return file.readAll();
}

// A value of the column's type that differs from NULL and from the other values used here.
QString someValue(const vehicle::TableColumn& column) {
  switch (column.type) {
    case vehicle::ColumnType::Date:
      return QStringLiteral("2001-02-03");
    case vehicle::ColumnType::Integer:
    case vehicle::ColumnType::Number:
      return QStringLiteral("7");
    case vehicle::ColumnType::Text:
      break;
  }
  return QStringLiteral("Z");
}

}  // namespace

class HistoryTriggersTest : public QObject {
  Q_OBJECT
  TestServer& server_ = TestServer::instance();

  // The program's own link on `database`.
  std::unique_ptr<SqlLink> program(const QString& database = QStringLiteral("vistakodata")) {
    const Settings s = server_.settings();
    LinkSettings link;
    link.socket = s.socket;
    link.user = s.userName;
    link.password = s.password;
    link.database = database;
    auto sql = std::make_unique<SqlLink>(link);
    const auto failure = sql->connect();
    if (failure) qWarning("%s", qPrintable(failure->text));
    return failure ? nullptr : std::move(sql);
  }
  QVariant version(int kayitno) {
    return server_.scalar("SELECT SURUM FROM ARACLAR WHERE KAYITNO = :K", {{":K", kayitno}});
  }
  QStringList history(const QString& database = QStringLiteral("vistakodata")) {
    Rows rows = server_.query(
        QStringLiteral("SELECT ALAN, COALESCE(ESKIDEGER, '<null>'), COALESCE(YENIDEGER, '<null>') "
                       "FROM `%1`.ARACGECMISI WHERE ISLEM = 'DEGISIKLIK' ORDER BY KAYITNO")
            .arg(database));
    QStringList lines;
    while (rows.next())
      lines << rows.value(0).toString() + ": [" + rows.value(1).toString() + "] > [" +
                   rows.value(2).toString() + "]";
    return lines;
  }
  // What the program tells the user when it connects to `database`.
  QStringList noticesOn(const QString& database) {
    Settings settings = server_.settings();
    settings.database = database;
    Database db(settings);
    QStringList heard;
    db.setReporter({[&](const DbFailure& failure, const QString&) { heard << failure.text; },
                    [&](const QString& text) { heard << text; }});
    if (!db.open()) heard << QStringLiteral("not open");
    return heard;
  }

 private Q_SLOTS:
  void init() { server_.reset(); }

  void versionNeverRepeats_data() {
    QTest::addColumn<QString>("again");  // makes the row of number {K} anew
    QTest::newRow("another program's REPLACE")
        << "REPLACE INTO ARACLAR (KAYITNO, SIRKETKODU, PLAKASI) VALUES ({K}, '1', '06 B 2')";
    QTest::newRow("deleted and inserted again")
        << "DELETE FROM ARACLAR WHERE KAYITNO = {K}; "
           "INSERT INTO ARACLAR (KAYITNO, SIRKETKODU, PLAKASI) VALUES ({K}, '1', '06 B 2')";
    QTest::newRow("number used again after AUTO_INCREMENT was set back")
        << "DELETE FROM ARACLAR WHERE KAYITNO = {K}; ALTER TABLE ARACLAR AUTO_INCREMENT = 1; "
           "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI) VALUES ('1', '06 B 2')";
  }
  // A row made anew under a number never shows a version an editor read of the number before,
  // also of a row never updated since its insert: the editor's save, which holds only while
  // the row is at the version it read, asks instead of overwriting.
  void versionNeverRepeats() {
    QFETCH(QString, again);
    const int kayitno = server_.addVehicle(1, QStringLiteral("06 A 1"));
    const QVariant read = version(kayitno);
    QVERIFY(!server_.server().runScript(again.replace("{K}", QString::number(kayitno)).toUtf8(),
                                        QStringLiteral("vistakodata")));
    QVERIFY(version(kayitno).isValid());
    QVERIFY2(version(kayitno) != read, qPrintable(read.toString()));
    auto link = program();
    QVERIFY(link);
    auto saved = link->execute(
        "UPDATE ARACLAR SET PLAKASI = '06 C 3' WHERE KAYITNO = :K AND SIRKETKODU = '1' "
        "AND SURUM = :V",
        {{":K", kayitno}, {":V", read}});
    QVERIFY(saved);
    QCOMPARE(saved->foundRows, qulonglong(0));
    // Updates still count one by one from there.
    const QVariant fresh = version(kayitno);
    server_.exec("UPDATE ARACLAR SET PLAKASI = '06 D 4' WHERE KAYITNO = :K", {{":K", kayitno}});
    QCOMPARE(version(kayitno).toULongLong(), fresh.toULongLong() + 1);
  }

  // A member row made anew under its number (another program's REPLACE) never shows the version
  // the member window read before either.
  void memberVersionNeverRepeats() {
    const QString again = QStringLiteral(
        "REPLACE INTO KULLANICILAR (KAYITNO, SIRKETKODU, EMAIL) VALUES (900, '900', 'a@b.c')");
    const QString version = QStringLiteral("SELECT SURUM FROM KULLANICILAR WHERE KAYITNO = 900");
    server_.exec(again);
    const QVariant read = server_.scalar(version);
    server_.exec(again);
    QVERIFY(server_.scalar(version).isValid());
    QVERIFY2(server_.scalar(version) != read, qPrintable(read.toString()));
  }

  void historyInOneForm_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<QString>("recorded");  // empty: no history row
    const QVariant null;
    QTest::newRow("trailing space added")
        << "PLAKASI" << QVariant(QStringLiteral("06 A 1")) << QVariant(QStringLiteral("06 A 1 "))
        << "PLAKASI: [06 A 1] > [06 A 1 ]";
    QTest::newRow("trailing spaces removed")
        << "ACIKLAMA" << QVariant(QStringLiteral("not  ")) << QVariant(QStringLiteral("not"))
        << "ACIKLAMA: [not  ] > [not]";
    QTest::newRow("case") << "MARKASI" << QVariant(QStringLiteral("fiat"))
                          << QVariant(QStringLiteral("FİAT")) << "MARKASI: [fiat] > [FİAT]";
    QTest::newRow("empty text is NULL") << "RENK" << QVariant(QStringLiteral("")) << null << "";
    QTest::newRow("text from nothing")
        << "RENK" << null << QVariant(QStringLiteral("BEYAZ")) << "RENK: [<null>] > [BEYAZ]";
    QTest::newRow("date") << "ALISTARIHI" << QVariant(QStringLiteral("1999-12-31"))
                          << QVariant(QStringLiteral("2000-01-02"))
                          << "ALISTARIHI: [1999-12-31] > [2000-01-02]";
    QTest::newRow("number") << "KILOMETRE" << QVariant(1000.5) << QVariant(0.30000000000000004)
                            << "KILOMETRE: [1000.5] > [0.30000000000000004]";
    QTest::newRow("number from nothing")
        << "ALISTUTARI" << null << QVariant(1250000.0) << "ALISTUTARI: [<null>] > [1250000]";
    QTest::newRow("same number") << "ALISTUTARI" << QVariant(12.5) << QVariant(12.5) << "";
  }
  // One form whatever the program's region, and every change the user can see counts: trailing
  // spaces and case too (the columns' own collations ignore both).
  void historyInOneForm() {
    QFETCH(QString, column);
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);
    QFETCH(QString, recorded);
    const int kayitno = column == "PLAKASI"
                            ? server_.addVehicle(1, before.toString())
                            : server_.addVehicle(1, QStringLiteral("06 A 1"), {{column, before}});
    server_.exec(QStringLiteral("UPDATE ARACLAR SET `%1` = :V WHERE KAYITNO = :K").arg(column),
                 {{":V", after}, {":K", kayitno}});
    QCOMPARE(history(), recorded.isEmpty() ? QStringList() : QStringList{recorded});
  }

  void barcodeOfTheInsert_data() {
    QTest::addColumn<int>("predictedOffset");  // the editor's prediction against the number
    QTest::newRow("prediction right") << 0;
    QTest::newRow("prediction taken by another insert") << -1;
  }
  // The editor gives a new vehicle its number as barcode right after the insert, when the box
  // showed the predicted number: no change of the user's, whether the prediction held or not.
  // A later change of the barcode is one.
  void barcodeOfTheInsert() {
    QFETCH(int, predictedOffset);
    server_.addVehicle(1, QStringLiteral("06 A 1"));  // the numbers do not start at 1
    auto link = program();
    QVERIFY(link);
    const qulonglong next = server_.scalar("SELECT MAX(KAYITNO) + 1 FROM ARACLAR").toULongLong();
    QVERIFY(!link->command("START TRANSACTION"));
    auto inserted = link->execute(
        "INSERT INTO ARACLAR (SIRKETKODU, PLAKASI, BARKODKODU) VALUES ('1', '06 Y 1', :B)",
        {{":B", QString::number(next + predictedOffset)}});
    QVERIFY(inserted);
    QVERIFY(link->execute(
        "UPDATE ARACLAR SET BARKODKODU = :B WHERE KAYITNO = :K",
        {{":B", QString::number(inserted->lastInsertId)}, {":K", inserted->lastInsertId}}));
    QVERIFY(!link->command("COMMIT"));
    QCOMPARE(history(), QStringList());
    QVERIFY(link->execute("UPDATE ARACLAR SET BARKODKODU = 'B-7' WHERE KAYITNO = :K",
                          {{":K", inserted->lastInsertId}}));
    QCOMPARE(history(),
             QStringList{QStringLiteral("BARKODKODU: [%1] > [B-7]").arg(inserted->lastInsertId)});
  }

  void savesOutliveTableChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("undo");
    QTest::addColumn<bool>("stale");  // the trigger no longer knows the table's columns
    QTest::newRow("column dropped")
        << "ALTER TABLE ARACLAR DROP COLUMN RENK"
        << "ALTER TABLE ARACLAR ADD COLUMN RENK VARCHAR(12) NULL AFTER MODEL" << true;
    QTest::newRow("column renamed") << "ALTER TABLE ARACLAR RENAME COLUMN RENK TO RENGI"
                                    << "ALTER TABLE ARACLAR RENAME COLUMN RENGI TO RENK" << true;
    QTest::newRow("column added") << "ALTER TABLE ARACLAR ADD COLUMN YENISUTUN VARCHAR(5) NULL"
                                  << "ALTER TABLE ARACLAR DROP COLUMN YENISUTUN" << true;
    // Texts compare byte by byte in whatever character set: the trigger still fits.
    QTest::newRow("converted to latin5")
        << "ALTER TABLE ARACLAR CONVERT TO CHARACTER SET latin5 COLLATE latin5_turkish_ci"
        << "ALTER TABLE ARACLAR CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
        << false;
    QTest::newRow("converted to utf8mb3")
        << "ALTER TABLE ARACLAR CONVERT TO CHARACTER SET utf8mb3 COLLATE utf8mb3_general_ci"
        << "ALTER TABLE ARACLAR CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
        << false;
  }
  // After an administrator changed the table, every program's saves still work and the history
  // of the columns that are left is still written; the program tells which script to run, and
  // after it all is as before.
  void savesOutliveTableChanges() {
    QFETCH(QString, change);
    QFETCH(QString, undo);
    QFETCH(bool, stale);
    const QStringList notice = stale ? QStringList{historyTriggerMessage()} : QStringList();
    const QString database = QStringLiteral("degisen");
    const auto dropped = qScopeGuard(
        [&] { server_.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(database)); });
    const auto runHere = [&](const QByteArray& sql) {
      const auto failure = server_.server().runScript(sql, database);
      if (failure) qWarning("%s", qPrintable(failure->text));
      return !failure;
    };
    QVERIFY(!server_.server().runScript(
        QStringLiteral("DROP DATABASE IF EXISTS `%1`; CREATE DATABASE `%1` CHARACTER SET utf8mb4; "
                       "GRANT SELECT, INSERT, UPDATE, DELETE, EXECUTE ON `%1`.* TO "
                       "'galvora_test'@'localhost';")
            .arg(database)
            .toUtf8()));
    QVERIFY(runHere(resource("schema.sql")) && runHere(resource("upgrade.sql")));
    QVERIFY(
        runHere("INSERT INTO ARACLAR (SIRKETKODU, PLAKASI, MARKASI, RENK) "
                "VALUES ('1', '06 A 1', 'FORD', 'MAVİ')"));
    QCOMPARE(noticesOn(database), QStringList());

    QVERIFY(runHere(change.toUtf8()));
    auto link = program(database);
    QVERIFY(link);
    for (const QString& brand : {QStringLiteral("FİAT"), QStringLiteral("TOFAŞ")}) {
      auto saved =
          link->execute("UPDATE ARACLAR SET MARKASI = :M, PLAKASI = '06 Ş 1'", {{":M", brand}});
      QVERIFY2(saved, qPrintable(saved.failure().text));
      QCOMPARE(saved->foundRows, qulonglong(1));
    }
    auto removed = link->execute("DELETE FROM ARACLAR");
    QVERIFY2(removed, qPrintable(removed.failure().text));
    QCOMPARE(history(database),
             (QStringList{"PLAKASI: [06 A 1] > [06 Ş 1]", "MARKASI: [FORD] > [FİAT]",
                          "MARKASI: [FİAT] > [TOFAŞ]"}));
    QCOMPARE(noticesOn(database), notice);
    QVERIFY(historyTriggerMessage().contains("db/upgrade.sql"));

    // The administrator runs the upgrade: the history is complete again.
    QVERIFY(runHere(resource("upgrade.sql")));
    QCOMPARE(noticesOn(database), QStringList());
    QVERIFY(runHere(undo.toUtf8()));
    QCOMPARE(noticesOn(database), notice);
    QVERIFY(runHere(resource("upgrade.sql")));
    QCOMPARE(noticesOn(database), QStringList());
  }

  // Where the member schema's watchman runs, it makes the trigger again by itself within
  // seconds of the change.
  void watchmanMakesTheTriggerAgain() {
    server_.memberSchemaSettings();
    SqlLink admin(server_.server().adminLink(QStringLiteral("vistakodata")));
    QVERIFY(!admin.connect());
    // While the trigger is being made, the catalogue may refuse to read the table.
    const auto matches = [&] {
      auto rows = admin.query(QStringLiteral("SELECT ARAC_GECMISI_UYUMLU()"));
      return rows && rows->next() && rows->value(0).toInt() == 1;
    };
    const auto waitUntilMatching = [&] {
      QDeadlineTimer deadline(30'000);
      while (!matches() && !deadline.hasExpired()) QThread::msleep(100);
      return matches();
    };
    QVERIFY(matches());
    server_.exec("ALTER TABLE ARACLAR ADD COLUMN GECICISUTUN VARCHAR(5) NULL");
    const auto undo = qScopeGuard([&] {
      server_.exec("ALTER TABLE ARACLAR DROP COLUMN IF EXISTS GECICISUTUN");
      QVERIFY(waitUntilMatching());
    });
    QVERIFY(waitUntilMatching());
    const int kayitno = server_.addVehicle(1, QStringLiteral("06 A 1"));
    server_.exec("UPDATE ARACLAR SET GECICISUTUN = 'x' WHERE KAYITNO = :K", {{":K", kayitno}});
    QCOMPARE(history(), QStringList{"GECICISUTUN: [<null>] > [x]"});
  }

  // The columns the history leaves out are those the field table says every save sets: the
  // build writes them into the script, whose source holds no list of its own.
  void leftOutColumnsComeFromTheFieldTable() {
    QFile source(QFINDTESTDATA("../db/upgrade.sql"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray sourceText = source.readAll();
    QVERIFY(sourceText.contains("\nSET @galvora_gecmis_disi = NULL;\n"));
    QCOMPARE(resource("upgrade.sql"), vehicle::upgradeScriptWithSaveColumns(sourceText));
    const auto unbuilt = server_.server().runScript(sourceText, QStringLiteral("vistakodata"));
    QVERIFY(unbuilt && unbuilt->text.contains("the script the build wrote"));

    const QStringList leftOut = vehicle::columnsEverySaveSets();
    QVERIFY(leftOut.contains("KULLANICI") && leftOut.contains("SURUM"));
    const int kayitno = server_.addVehicle(1, QStringLiteral("06 A 1"));
    QStringList recorded, expected;
    for (const vehicle::TableColumn& column : vehicle::tableColumns()) {
      const QString name = column.columnName();
      if (name == "KAYITNO") continue;
      server_.exec(QStringLiteral("UPDATE ARACLAR SET `%1` = :V WHERE KAYITNO = :K").arg(name),
                   {{":V", someValue(column)}, {":K", kayitno}});
      if (!leftOut.contains(name)) expected << name;
    }
    for (const QString& line : history()) recorded << line.section(u':', 0, 0);
    QCOMPARE(recorded, expected);
  }
};

QTEST_GUILESS_MAIN(HistoryTriggersTest)
#include "tst_history_triggers.moc"
