// The program on a three-node cluster against one server without the cluster, in one run, on
// the same data: opening the list of a member's 100,000 vehicles, saving a vehicle (the
// editor's checked save), a registration. Prints medians and the ratios cluster / one server.
//
//   GALVORA_TEST_BUFFER_POOL=512M ./bench_cluster        (as root: the nodes run as mysql)

#include "account_key.h"
#include "database.h"
#include "list_reader.h"
#include "member_store.h"
#include "password_hash.h"
#include "test_cluster.h"
#include "vehicle_seed.h"
#include "vehicle_statements.h"
#include "vehicle_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kVehicles = 100000;
constexpr int kListRuns = 5;
constexpr int kSaves = 30;
constexpr int kRegistrations = 10;
constexpr int kLoads = 200;
const QString kCompany = QStringLiteral("1");

double median(QList<double> values) {
  std::sort(values.begin(), values.end());
  return values.isEmpty() ? 0 : values[values.size() / 2];
}

void seed(const Settings& settings) {
  LinkSettings link = linkSettings(settings);
  link.readWriteTimeoutSeconds = 0;
  SqlLink sql(link);
  if (auto failure = sql.connect()) qFatal("seed: %s", qPrintable(failure->text));
  // In parts: one write set of 100,000 wide rows would be larger than a node's cache.
  for (int first = 1; first <= kVehicles; first += 5000) {
    const QString insert = vehicleSeedStatement(first, first + 4999, {{"SIRKETKODU", "'1'"}});
    auto done = sql.execute(insert);
    if (!done) qFatal("seed: %s", qPrintable(done.failure().text));
  }
}

double openList(const Settings& settings) {
  ListReader reader(linkSettings(settings));
  auto load = std::make_shared<ListLoad>(ListQuery{
      "SELECT * FROM ARACLAR WHERE SIRKETKODU = :S ORDER BY KAYITNO DESC", {{":S", kCompany}}});
  std::size_t rows = 0;
  QEventLoop loop;
  QObject::connect(&reader, &ListReader::batchReady, &loop,
                   [&](const std::shared_ptr<ListLoad>& l) {
                     ListLoad::Batch batch = l->take();
                     rows += batch.rows.size();
                     if (batch.finished) {
                       if (batch.failure) qFatal("list: %s", qPrintable(batch.failure->text));
                       loop.quit();
                     }
                   });
  QElapsedTimer timer;
  timer.start();
  reader.start(load);
  loop.exec();
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  if (rows != std::size_t(kVehicles)) qFatal("list: %zu rows", rows);
  return ms;
}

double saveVehicle(const Settings& settings) {
  Database db(settings);
  vehicle::VehicleStore store(db);
  // Numbers step by the node count on the cluster: take one the server gave.
  auto first = db.read("Query1", "SELECT MIN(KAYITNO) FROM ARACLAR WHERE SIRKETKODU = :S",
                       {{":S", kCompany}});
  if (!first || !first->next()) qFatal("no vehicles");
  const qlonglong number = first->value(0).toLongLong();
  auto seen = store.load(number, kCompany);
  if (!seen || !seen->next()) qFatal("no vehicle %lld", number);
  Rows current = *seen;
  QList<double> times;
  for (int i = 0; i < kSaves; ++i) {
    QVariantMap boxes;
    for (int c = 0; c < current.columns().size(); ++c)
      boxes.insert(current.columns()[c], current.value(0, c));
    boxes["MARKASI"] = i % 2 ? "RENAULT" : "FİAT";
    QElapsedTimer timer;
    timer.start();
    const auto saved = store.update(
        boxes, {kCompany, QStringLiteral("ölçüm"), QDate::currentDate()}, number, &current);
    times << double(timer.nsecsElapsed()) / 1e6;
    if (saved.outcome != vehicle::VehicleStore::Updated::Saved) qFatal("save %d", i);
    current = saved.stored;
  }
  return median(times);
}

// The editor's read of one vehicle, `kLoads` times; with `syncWait` off the session's reads no
// longer wait for the cluster (what waiting costs).
double loadVehicle(const Settings& settings, bool syncWait) {
  Database db(settings);
  auto first = db.read("Query1", "SELECT MIN(KAYITNO) FROM ARACLAR WHERE SIRKETKODU = :S",
                       {{":S", kCompany}});
  if (!first || !first->next()) qFatal("no vehicles");
  const qlonglong number = first->value(0).toLongLong();
  if (!syncWait && !db.write("Query1", "SET SESSION wsrep_sync_wait = 0")) qFatal("sync wait");
  vehicle::VehicleStore store(db);
  QList<double> times;
  for (int i = 0; i < kLoads; ++i) {
    QElapsedTimer timer;
    timer.start();
    if (!store.load(number, kCompany)) qFatal("load");
    times << double(timer.nsecsElapsed()) / 1e6;
  }
  return median(times);
}

double registration(const Settings& memberSchema, const QString& where) {
  Database db(memberSchema.asRegistration());
  const QString salt = newAccountSalt();
  const QString hash = hashPassword(QStringLiteral("ölçüm1"));
  const QString key = accountKey(accountSecret(QStringLiteral("ölçüm1"), salt));
  QList<double> times;
  for (int i = 0; i < kRegistrations; ++i) {
    const QString email = QStringLiteral("olcum%1-%2@galvora.com.tr").arg(where).arg(i);
    QElapsedTimer timer;
    timer.start();
    const auto done =
        member_store::registerMember(db, email, {hash, key, salt, newAttemptToken()}, {});
    times << double(timer.nsecsElapsed()) / 1e6;
    if (done.result != member_store::Registration::Inserted) qFatal("registration %d", i);
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TestCluster& cluster = TestCluster::instance();
  const Settings plain = cluster.plainServerSettings();
  const Settings nodes = cluster.settings();
  Settings plainMembers = plain;
  plainMembers.database = cluster.memberSchemaSettings().database;
  plainMembers.registrationPassword = cluster.memberSchemaSettings().registrationPassword;
  plainMembers.userName.clear();
  plainMembers.password.clear();

  QElapsedTimer seeding;
  seeding.start();
  seed(plain);
  const double plainSeed = double(seeding.restart()) / 1000;
  seed(nodes);
  std::printf("seeded %d vehicles: one server %.1f s, cluster %.1f s\n", kVehicles, plainSeed,
              double(seeding.elapsed()) / 1000);

  // Let the nodes finish applying and flushing what the seeding wrote, which would otherwise
  // take the cores from the reads measured.
  QThread::sleep(unsigned(qMax(0, qEnvironmentVariableIntValue("GALVORA_BENCH_SETTLE"))));
  // Warm both: the first read of a table fills its buffer pool.
  openList(plain);
  openList(nodes);
  QList<double> listPlain, listCluster;
  for (int i = 0; i < kListRuns; ++i) {
    listPlain << openList(plain);
    listCluster << openList(nodes);
    std::printf("list run %d: one server %.0f ms, cluster %.0f ms\n", i + 1, listPlain.last(),
                listCluster.last());
  }
  const double savePlain = saveVehicle(plain), saveCluster = saveVehicle(nodes);
  const double loadPlain = loadVehicle(plain, true), loadCluster = loadVehicle(nodes, true),
               loadUnsynced = loadVehicle(nodes, false);
  const double registerPlain = registration(plainMembers, "p");
  const double registerCluster = registration(cluster.memberSchemaSettings(), "c");

  std::printf("\n%-34s %12s %12s %8s\n", "median, ms", "one server", "cluster", "ratio");
  const auto line = [](const char* what, double one, double three) {
    std::printf("%-34s %12.1f %12.1f %7.2fx\n", what, one, three, three / one);
  };
  line("open the list (100,000 vehicles)", median(listPlain), median(listCluster));
  line("save a vehicle (checked save)", savePlain, saveCluster);
  line("a registration", registerPlain, registerCluster);
  line("load a vehicle (editor's read)", loadPlain, loadCluster);
  line("  the same without wsrep_sync_wait", loadPlain, loadUnsynced);
  return 0;
}
