// The program as a client of a three-node cluster: which node it uses, going on through another
// one when its node dies (during a list load, a save, a picture, a registration) with nothing
// lost or stored twice, conflicts between nodes, and a killed node taken back.

#include "account_key.h"
#include "database.h"
#include "list_reader.h"
#include "member_store.h"
#include "password_hash.h"
#include "picture_store.h"
#include "test_cluster.h"
#include "vehicle_statements.h"
#include "vehicle_store.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

namespace {

const QString kCompany = QStringLiteral("77");

TestCluster& cluster() { return TestCluster::instance(); }

// What the connection told the user, in order.
struct Heard {
  QStringList failures;
  void listen(Database& db) {
    db.setReporter({[this](const DbFailure& f, const QString&) { failures << f.text; },
                    [](const QString&) {}});
  }
};

QVariantMap vehicleBoxes(const QString& plate) {
  return {{"PLAKASI", plate}, {"MARKASI", "FİAT"}, {"MODEL", "2015"}};
}

vehicle::SaveContext context() { return {kCompany, QStringLiteral("küme"), QDate::currentDate()}; }

int vehiclesWithPlate(int node, const QString& plate) {
  return cluster()
      .scalar(node, "SELECT COUNT(*) FROM ARACLAR WHERE PLAKASI = :P", {{":P", plate}})
      .toInt();
}

// The node of the cluster a connection's session is on.
int nodeOf(const SessionRef& session) {
  for (int i = 0; i < TestCluster::kNodes; ++i)
    if (int(session.port) == cluster().clientPort(i)) return i;
  return -1;
}

// A node that is running, other than `except`.
int otherNode(int except) {
  for (int i = 0; i < TestCluster::kNodes; ++i)
    if (i != except && cluster().isRunning(i)) return i;
  return -1;
}

}  // namespace

class tst_cluster : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { cluster(); }

  // The list of servers as the settings file and the environment give it.
  void serverListSettings_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("expected");  // host/port;…
    QTest::addColumn<bool>("tls");
    QTest::newRow("two nodes") << "servers=db1:3306,db2:3307"
                               << ""
                               << "db1/3306;db2/3307" << true;
    QTest::newRow("spaces, default port") << "servers=\" 10.0.0.1 , 10.0.0.2:3310\""
                                          << ""
                                          << "10.0.0.1/3306;10.0.0.2/3310" << true;
    QTest::newRow("IPv6") << "servers=\"[::1]:3307,::1\""
                          << ""
                          << "::1/3307;::1/3306" << false;
    QTest::newRow("loopback only") << "servers=127.0.0.1:1,localhost:2"
                                   << ""
                                   << "127.0.0.1/1;localhost/2" << false;
    QTest::newRow("one server") << "server=db9\nport=3311"
                                << ""
                                << "db9/3311" << true;
    QTest::newRow("environment wins") << "servers=db1:1"
                                      << "127.0.0.2:5,db8:6"
                                      << "127.0.0.2/5;db8/6" << true;
    QTest::newRow("socket") << "servers=db1:1\nsocket=/run/m.sock"
                            << ""
                            << "" << false;
  }
  void serverListSettings() {
    QFETCH(QString, file);
    QFETCH(QString, environment);
    QFETCH(QString, expected);
    QFETCH(bool, tls);
    QTemporaryDir folder;
    const QString path = folder.filePath("galvora.ini");
    QFile ini(path);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(("[database]\n" + file + "\n").toUtf8());
    ini.close();
    if (!environment.isEmpty()) qputenv("GALVORA_DB_SERVERS", environment.toUtf8());
    const Settings s = Settings::load(path);
    qunsetenv("GALVORA_DB_SERVERS");
    QStringList found;
    for (const ServerAddress& a : s.serverAddresses())
      found << a.host + '/' + QString::number(a.port);
    QCOMPARE(found.join(u';'), expected);
    QCOMPARE(s.requiresTls(), tls);
    QCOMPARE(s.usesLocalServer(), false);
    // Written back as it was read.
    QVERIFY(s.save(path));
    QCOMPARE(Settings::load(path).servers, s.servers);
  }

  // The first usable node of the list is taken: one that does not answer, or is out of step,
  // is passed over; a server without the cluster is used as it is.
  void connectsToTheFirstUsableNode_data() {
    QTest::addColumn<QString>("situation");
    QTest::newRow("first answers") << "first";
    QTest::newRow("nothing listens on the first") << "closed";
    QTest::newRow("first out of step") << "desynced";
    QTest::newRow("first never answers") << "silent";
    QTest::newRow("server without the cluster") << "plain";
  }
  void connectsToTheFirstUsableNode() {
    QFETCH(QString, situation);
    Settings settings = cluster().settings({1, 2});
    QTcpServer silent;
    int expected = 1;
    if (situation == "closed") {
      QTcpServer probe;  // a port nobody listens on once the probe is gone
      QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
      const quint16 port = probe.serverPort();
      probe.close();
      settings.servers = QStringLiteral("127.0.0.1:%1,").arg(port) + settings.servers;
    } else if (situation == "silent") {
      // Takes the connection and says nothing: the node gets its share of the connect timeout.
      silent.listen(QHostAddress::LocalHost, 0);
      settings.servers =
          QStringLiteral("127.0.0.1:%1,").arg(silent.serverPort()) + settings.servers;
      settings.timeoutSeconds = 3;
    } else if (situation == "desynced") {
      cluster().setDesynced(1, true);
      expected = 2;
    } else if (situation == "plain") {
      settings = cluster().plainServerSettings();
      expected = -1;
    }
    Database db(settings);
    QElapsedTimer clock;
    clock.start();
    const bool opened = db.open();
    const qint64 took = clock.elapsed();
    if (situation == "desynced") cluster().setDesynced(1, false);
    QVERIFY(opened);
    QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    QCOMPARE(nodeOf(db.session()), expected);
    auto one = db.read("Query1", "SELECT COUNT(*) FROM ARACLAR");
    QVERIFY2(one, qPrintable(one.failure().text));
    // On a node, reads wait for what the cluster committed before them.
    auto wait = db.read("Query1", "SELECT @@SESSION.wsrep_sync_wait");
    QVERIFY(wait && wait->next());
    QCOMPARE(wait->value(0).toInt(), expected >= 0 ? 1 : 0);
  }

  // A write through one node is seen at once by a read through another.
  void readsSeeWritesMadeThroughAnotherNode() {
    Database writer(cluster().settings({0}));
    Database reader(cluster().settings({1}));
    QVERIFY(writer.open() && reader.open());
    QCOMPARE(nodeOf(reader.session()), 1);
    for (int i = 0; i < 50; ++i) {
      const QString plate = QStringLiteral("RYW %1").arg(i);
      QVERIFY(writer.write("Query1", "INSERT INTO ARACLAR (PLAKASI, SIRKETKODU) VALUES (:P, :S)",
                           {{":P", plate}, {":S", kCompany}}));
      auto seen =
          reader.read("Query1", "SELECT COUNT(*) FROM ARACLAR WHERE PLAKASI = :P", {{":P", plate}});
      QVERIFY(seen && seen->next());
      QCOMPARE(seen->value(0).toInt(), 1);
    }
  }

  // Numbers step by the node count: the editor's predicted number is only a prediction, what
  // the save reports is what the server stored.
  void storedNumbersAreTheServersOwn() {
    Database db(cluster().settings({0}));
    vehicle::VehicleStore store(db);
    const auto first = store.insert(vehicleBoxes("NUM 1"), context(), true);
    const auto predicted = store.nextNumber();
    const auto second = store.insert(vehicleBoxes("NUM 2"), context(), true);
    QVERIFY(first.committed && second.committed && predicted);
    QCOMPARE(second.number - first.number, qlonglong(TestCluster::kNodes));
    QCOMPARE(
        cluster().scalar(1, "SELECT BARKODKODU FROM ARACLAR WHERE PLAKASI = 'NUM 2'").toString(),
        QString::number(second.number));
  }

  // A conflict with a commit made through another node (1213 at COMMIT) runs the transaction
  // once more; only when that fails too does the user hear of it, in plain words.
  void certificationConflictRunsTheTransactionAgain_data() {
    QTest::addColumn<int>("conflicts");
    QTest::newRow("first attempt only") << 1;
    QTest::newRow("both attempts") << 2;
  }
  void certificationConflictRunsTheTransactionAgain() {
    QFETCH(int, conflicts);
    cluster().exec(0,
                   "INSERT INTO ARACLAR (PLAKASI, SIRKETKODU, KILOMETRE) VALUES ('CAKISMA', :S, 0)",
                   {{":S", kCompany}});
    const qlonglong number =
        cluster()
            .scalar(0, "SELECT MAX(KAYITNO) FROM ARACLAR WHERE PLAKASI = 'CAKISMA'")
            .toLongLong();
    Database db(cluster().settings({1}));
    Heard heard;
    heard.listen(db);
    int attempts = 0, interfered = 0;
    db.setBeforeCommit([&] {
      // Another client, through another node, changes the same row first.
      if (interfered++ < conflicts)
        cluster().exec(0, "UPDATE ARACLAR SET KILOMETRE = KILOMETRE + 1000 WHERE KAYITNO = :K",
                       {{":K", number}});
    });
    const auto outcome = db.transaction("Query1", [&](Transaction& t) {
      ++attempts;
      return bool(t.write("UPDATE ARACLAR SET KILOMETRE = KILOMETRE + 1 WHERE KAYITNO = :K",
                          {{":K", number}}));
    });
    QCOMPARE(attempts, 2);
    const int km =
        cluster()
            .scalar(2, "SELECT KILOMETRE FROM ARACLAR WHERE KAYITNO = :K", {{":K", number}})
            .toInt();
    if (conflicts == 1) {
      QVERIFY(outcome.committed);
      QVERIFY(heard.failures.isEmpty());
      QCOMPARE(km, 1001);
    } else {
      QVERIFY(!outcome.committed);
      QCOMPARE(outcome.failure->kind, FailureClass::Deadlock);
      QCOMPARE(heard.failures.size(), 1);
      QVERIFY2(heard.failures[0].contains("iki denemede de kaydedilemedi"),
               qPrintable(heard.failures[0]));
      QCOMPARE(km, 2000);
    }
  }

  // Two clients on two nodes change the same vehicle from the same reading: one is saved, the
  // other is told that it changed meanwhile, also when both commit at the same moment.
  void twoNodesSavingTheSameVehicle_data() {
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("one after the other") << false;
    QTest::newRow("committing at once") << true;
  }
  void twoNodesSavingTheSameVehicle() {
    QFETCH(bool, atOnce);
    Database first(cluster().settings({0}));
    Database second(cluster().settings({1}));
    vehicle::VehicleStore a(first), b(second);
    const auto inserted = a.insert(vehicleBoxes("IKI DUGUM"), context(), false);
    QVERIFY(inserted.committed);
    auto seenA = a.load(inserted.number, kCompany);
    auto seenB = b.load(inserted.number, kCompany);
    QVERIFY(seenA && seenB);
    QVariantMap mine = vehicleBoxes("IKI DUGUM"), theirs = mine;
    mine["MARKASI"] = "RENAULT";
    theirs["MARKASI"] = "OPEL";
    vehicle::VehicleStore::Updated firstSave;
    SqlLink holder(linkSettings(cluster().settings({1})));
    bool firstDone = false;
    if (atOnce) {
      // The second client's save is under way on its node, held by a lock there, when the
      // first one's commits through the other node; the lock goes with the replicated write.
      QVERIFY(!holder.connect());
      QVERIFY(!holder.command("START TRANSACTION"));
      QVERIFY(
          holder.query(QStringLiteral("SELECT KAYITNO FROM ARACLAR WHERE KAYITNO = %1 FOR UPDATE")
                           .arg(inserted.number)));
      second.setWaiter(
          [&](const std::function<void(std::function<void()>)>& start, QDeadlineTimer deadline) {
            if (!firstDone) {
              firstDone = true;
              return blockingWait(
                  [&](std::function<void()> end) {
                    start(std::move(end));
                    QThread::msleep(200);  // the second save waits on the lock by now
                    firstSave = a.update(mine, context(), inserted.number, &*seenA);
                  },
                  deadline);
            }
            return blockingWait(start, deadline);
          });
    } else {
      firstSave = a.update(mine, context(), inserted.number, &*seenA);
    }
    const auto secondSave = b.update(theirs, context(), inserted.number, &*seenB);
    QCOMPARE(firstSave.outcome, vehicle::VehicleStore::Updated::Saved);
    QCOMPARE(secondSave.outcome, vehicle::VehicleStore::Updated::ChangedMeanwhile);
    QCOMPARE(
        cluster()
            .scalar(2, "SELECT MARKASI FROM ARACLAR WHERE KAYITNO = :K", {{":K", inserted.number}})
            .toString(),
        QStringLiteral("RENAULT"));
  }

  // Stopping a statement goes to the node it runs on, where its thread id means it, even when
  // the list's first node is usable again by then.
  void stoppingAStatementReachesItsOwnNode() {
    cluster().setDesynced(0, true);
    Database db(cluster().settings({0, 1, 2}));
    const bool opened = db.open();
    cluster().setDesynced(0, false);
    QVERIFY(opened);
    const int node = nodeOf(db.session());
    QCOMPARE(node, 1);
    const unsigned long thread = db.sessionId();
    // The user gives the statement up half a second after it started.
    db.setWaiter([](const std::function<void(std::function<void()>)>& start, QDeadlineTimer) {
      start([] {});
      QTest::qWait(500);
      return WaitEnd::GivenUp;
    });
    // Busy without writing to its client, it does not notice a closed link; only a KILL on
    // its own node stops it.
    QVERIFY(!db.read("Query1", "SELECT BENCHMARK(4000000000, MD5('küme'))", {}, Report::ToCaller));
    const auto running = [&] {
      return cluster()
          .scalar(node,
                  "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = :I "
                  "AND INFO LIKE 'SELECT BENCHMARK%'",
                  {{":I", qulonglong(thread)}})
          .toInt();
    };
    QDeadlineTimer bound(5000);
    while (running() && !bound.hasExpired()) QTest::qWait(100);
    const int stillRunning = running();
    if (stillRunning) cluster().exec(node, QStringLiteral("KILL QUERY %1").arg(thread));
    QCOMPARE(stillRunning, 0);
  }

  // A node killed while the list streams in: the load fails, its repeat (as the list window
  // makes it) reads every row through another node.
  void listLoadGoesOnThroughAnotherNode() {
    cluster().exec(0, "DELETE FROM ARACLAR WHERE SIRKETKODU = 'LIST'");
    cluster().exec(0,
                   "INSERT INTO ARACLAR (PLAKASI, SIRKETKODU) "
                   "SELECT CONCAT('L ', seq), 'LIST' FROM seq_1_to_30000");
    const int victim = 2;
    ListReader reader(linkSettings(cluster().settings({victim, 0, 1})));
    const ListQuery query{"SELECT * FROM ARACLAR WHERE SIRKETKODU = :S ORDER BY KAYITNO",
                          {{":S", QStringLiteral("LIST")}}};
    auto load = std::make_shared<ListLoad>(query);
    std::size_t rows = 0;
    std::optional<DbFailure> failure;
    bool finished = false, killed = false;
    QObject::connect(&reader, &ListReader::batchReady, &reader,
                     [&](const std::shared_ptr<ListLoad>& l) {
                       ListLoad::Batch batch = l->take();
                       rows += batch.rows.size();
                       if (!killed && rows > 0) {
                         killed = true;
                         cluster().kill(victim);
                       }
                       if (batch.finished) {
                         finished = true;
                         failure = batch.failure;
                       }
                     });
    reader.start(load);
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
    QVERIFY2(killed, failure ? qPrintable(failure->text) : "no rows");
    if (!failure) QSKIP("the whole result had arrived before the node ended");
    rows = 0;
    finished = false;
    load = std::make_shared<ListLoad>(query);
    reader.start(load);
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
    QVERIFY2(!failure, failure ? qPrintable(failure->text) : "");
    QCOMPARE(rows, std::size_t(30000));
  }

  // A node killed right before an editor's COMMIT: the outcome is unknown; the next save
  // settles it through another node (the dead node has left the cluster: its commit landed
  // everywhere or nowhere) and stores the vehicle exactly once.
  void editorSaveGoesOnThroughAnotherNode() {
    cluster().restart(2);
    const int victim = 0;
    Database db(cluster().settings({victim, 1, 2}));
    Heard heard;
    heard.listen(db);
    vehicle::VehicleStore store(db);
    QVERIFY(db.open());
    QCOMPARE(nodeOf(db.session()), victim);
    db.setBeforeCommit([] {
      if (TestCluster::instance().isRunning(victim)) TestCluster::instance().kill(victim);
    });
    const auto lost = store.insert(vehicleBoxes("OLUM 1"), context(), false);
    db.setBeforeCommit({});
    QVERIFY(!lost.committed);
    QVERIFY(lost.outcomeUnknown);
    QVERIFY(lost.number > 0);
    // The editor's save again: end the earlier session, look the row up, insert when absent.
    QCOMPARE(store.endEarlierSession(lost.session), Database::EarlierSession::Ended);
    QVERIFY(nodeOf(db.session()) != victim);
    auto there = store.exists(lost.number, kCompany);
    QVERIFY(there);
    if (!*there) QVERIFY(store.insert(vehicleBoxes("OLUM 1"), context(), false).committed);
    QCOMPARE(vehiclesWithPlate(otherNode(victim), "OLUM 1"), 1);
    // An update on the new node goes on as well.
    auto row = store.load(qlonglong(cluster()
                                        .scalar(otherNode(victim),
                                                "SELECT KAYITNO FROM ARACLAR WHERE PLAKASI = "
                                                "'OLUM 1'")
                                        .toLongLong()),
                          kCompany);
    QVERIFY(row);
  }

  // A node killed while the link is idle, then a picture is added: the transaction had sent
  // nothing, so it runs on the next node, once.
  void pictureAddGoesOnThroughAnotherNode() {
    cluster().restart(0);
    const int victim = 1;
    Database db(cluster().settings({victim, 2, 0}));
    QVERIFY(db.open());
    QCOMPARE(nodeOf(db.session()), victim);
    cluster().kill(victim);
    pictures::NewPicture picture;
    picture.companyCode = kCompany;
    picture.place = QStringLiteral("ARAC");
    picture.vehicleNumber = 1.0;
    picture.plate = QStringLiteral("RESIM 1");
    picture.description = QStringLiteral("RESIM 1_1");
    picture.user = QStringLiteral("küme");
    picture.date = QDate::currentDate();
    picture.bytes = QByteArray(2000, 'x');
    const auto outcome = pictures::addPicture(db, picture);
    QVERIFY2(outcome.committed, outcome.failure ? qPrintable(outcome.failure->text) : "");
    QVERIFY(nodeOf(db.session()) != victim);
    QCOMPARE(
        cluster()
            .scalar(otherNode(victim), "SELECT COUNT(*) FROM RESIMLER WHERE RESIMKODU = 'RESIM 1'")
            .toInt(),
        1);
  }

  // A node killed while a registration runs on it (held up by another client's lock on the
  // registrations' counter): the lost answer is looked up through another node, and a
  // registration that did not land is made there, once. The member's own account, made on one
  // node, signs in on every other one.
  void registrationGoesOnThroughAnotherNode() {
    cluster().restart(1);
    const int victim = 2;
    Database registration(cluster().memberSchemaSettings({victim, 0, 1}).asRegistration());
    Heard heard;
    heard.listen(registration);
    QVERIFY(registration.open());
    QCOMPARE(nodeOf(registration.session()), victim);
    SqlLink holder(linkSettings(cluster().settings({victim})));
    QVERIFY(!holder.connect());
    QVERIFY(!holder.command("START TRANSACTION"));
    QVERIFY(holder.query("SELECT SAYI FROM UYEKAYITHIZI WHERE KIMLIK = 1 FOR UPDATE"));
    std::thread killer([] {
      QThread::msleep(700);
      TestCluster::instance().kill(victim);
    });
    const QString email = QStringLiteral("kume@galvora.com.tr");
    const QString salt = newAccountSalt(), secret = accountSecret("küme1", salt);
    const member_store::Credentials credentials{hashPassword("küme1"), accountKey(secret), salt,
                                                newAttemptToken()};
    auto registered = member_store::registerMember(registration, email, credentials, {});
    killer.join();
    if (registered.result == member_store::Registration::Failed) {
      // Told that the link was lost; the user registers again.
      QCOMPARE(heard.failures.size(), 1);
      registered = member_store::registerMember(registration, email, credentials, {});
    }
    QCOMPARE(registered.result, member_store::Registration::Inserted);
    QVERIFY(nodeOf(registration.session()) != victim);
    QCOMPARE(cluster()
                 .scalar(0, "SELECT COUNT(*) FROM KULLANICILAR WHERE EMAIL = :E", {{":E", email}})
                 .toInt(),
             1);
    for (int node : {0, 1}) {
      Database own(cluster().memberSchemaSettings({node}).asMember(registered.account, secret));
      QVERIFY2(own.open(), qPrintable(QString::number(node)));
      auto mine = own.read("Query1", "SELECT COUNT(*) FROM KULLANICILAR");
      QVERIFY(mine && mine->next());
      QCOMPARE(mine->value(0).toInt(), 1);
    }
  }

  // The killed node comes back, catches up on what was written meanwhile, and a connection
  // that lists it first uses it again.
  void killedNodeRejoinsAndIsUsedAgain() {
    const int node = 2;
    if (cluster().isRunning(node)) cluster().kill(node);
    cluster().exec(0, "INSERT INTO ARACLAR (PLAKASI, SIRKETKODU) VALUES ('YOKKEN', :S)",
                   {{":S", kCompany}});
    cluster().restart(node);
    cluster().waitForSize(TestCluster::kNodes);
    Database db(cluster().settings({node, 0, 1}));
    QVERIFY(db.open());
    QCOMPARE(nodeOf(db.session()), node);
    auto seen = db.read("Query1", "SELECT COUNT(*) FROM ARACLAR WHERE PLAKASI = 'YOKKEN'");
    QVERIFY(seen && seen->next());
    QCOMPARE(seen->value(0).toInt(), 1);
  }
};

QTEST_GUILESS_MAIN(tst_cluster)
#include "tst_cluster.moc"
