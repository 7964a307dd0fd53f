/*
 * Builds the SQL that fills the vehicle table and sets up a benchmark's server with its accounts.
 * vehicleSeedStatement makes one INSERT ... SELECT over a sequence table, filling each column from
 * a given expression or a default for its type. startBenchServer chains initialisation, start,
 * database provisioning, the caller's seed and the member views, stopping at the first failure.
 */
#include "vehicle_seed.h"

#include "account_key.h"
#include "local_server.h"
#include "settings.h"
#include "vehicle_fields.h"

#include <QStringList>

namespace {

// Since 7 and 100 are coprime, exactly 63 of each 100 consecutive seq get province '34'. The
// others get 1 to 80, moved up by one from 34 on, so that 34 is skipped. One to three letters and
// two to four digits of a number from 100 to 9999 follow. For seq = 0 the plate is "34 A 10".
QString plateExpression() {
  return QStringLiteral(
      "CONCAT(IF(MOD(seq * 7, 100) < 63, '34', LPAD(1 + MOD(seq * 13, 80) + "
      "(1 + MOD(seq * 13, 80) >= 34), 2, '0')), ' ', "
      "LEFT(CONCAT(CHAR(65 + MOD(seq, 26)), CHAR(65 + MOD(seq DIV 26, 26)), "
      "CHAR(65 + MOD(seq DIV 676, 26))), 1 + MOD(seq DIV 3, 3)), ' ', "
      "LEFT(CAST(100 + MOD(seq * 37, 9900) AS CHAR), 2 + MOD(seq DIV 7, 3)))");
}

}  // namespace

QString vehicleSeedStatement(int first, int last, const QMap<QString, QString>& given) {
  QStringList columns, values;
  for (const vehicle::TableColumn& c : vehicle::tableColumns()) {
    const QString name = c.columnName();
    // The row number is left for the server to assign.
    if (name == QLatin1String("KAYITNO")) continue;
    columns << name;
    if (given.contains(name)) {
      values << given.value(name);
    } else if (name == QLatin1String("PLAKASI")) {
      values << plateExpression();
    } else if (c.type == vehicle::ColumnType::Text) {
      // Text fills a third of the column width, at least one character. For width 50 that is 16
      // characters: the name's first six letters, a space, seq, and then filler with non-ASCII
      // letters.
      const int length = qMax(1, c.width * 33 / 100);
      values << QStringLiteral("LEFT(CONCAT('%1 ', seq, ' ', REPEAT('ÇĞİÖŞÜ abc ', 30)), %2)")
                    .arg(name.left(6))
                    .arg(length);
    } else if (c.type == vehicle::ColumnType::Number) {
      // Gives values from 0 to 249,999.75 that spread across rows rather than rising with seq.
      values << QStringLiteral("MOD(seq * 7919, 1000000) / 4");
    } else if (c.type == vehicle::ColumnType::Date) {
      values << QStringLiteral("DATE_ADD('2012-01-01', INTERVAL MOD(seq, 4000) DAY)");
    } else {
      values << QStringLiteral("MOD(seq, 1000)");
    }
  }
  // The table name carries the bounds, for example seq_1_to_50000 for rows 1 to 50,000.
  return QStringLiteral("INSERT INTO ARACLAR (%1) SELECT %2 FROM seq_%3_to_%4")
      .arg(columns.join(u','), values.join(u','))
      .arg(first)
      .arg(last);
}

bool provisionMemberViews(const LocalServer& server, const QString& base, const QList<int>& members,
                          const QString& memberPassword, QString* error) {
  const QString schema = base + QStringLiteral("_uye");
  // The registration account's key is derived from `memberPassword` with "-kayit" appended, so it
  // differs from every member's own key.
  if (!provisionMembers(server, base, schema, QStringLiteral("galvora_kayit"),
                        accountKey(memberPassword + QStringLiteral("-kayit")), error))
    return false;
  // Each member's account is created by a procedure in the member schema; the first failure stops
  // with its text.
  for (const int member : members)
    if (auto failure = server.runScript(QStringLiteral("CALL `%1`.UYE_HESABI_KUR(%2, '%3')")
                                            .arg(schema)
                                            .arg(member)
                                            .arg(accountKey(memberPassword))
                                            .toUtf8())) {
      *error = failure->text;
      return false;
    }
  return true;
}

Settings benchSettings(const QString& socket, int member, bool views) {
  Settings s;
  s.socket = socket;
  s.database = kBenchDatabase;
  s.userName = kBenchUser;
  s.password = kBenchPassword;
  // With `views`, the settings switch to the member schema and to account "u" plus the member
  // number, for example "u1".
  if (!views) return s;
  s.database = kBenchDatabase + QStringLiteral("_uye");
  return s.asMember(QStringLiteral("u%1").arg(member), kBenchMemberPassword);
}

bool startBenchServer(LocalServer& server, const QString& bufferPool, const QString& logFile,
                      const QList<int>& members,
                      const std::function<bool(const LocalServer&)>& seed, QString* error) {
  // Each step runs only if the previous one succeeded; a false from `seed` leaves `error` as
  // `seed` left it.
  return server.initialise(error) &&
         server.start(error, {QStringLiteral("--innodb-buffer-pool-size=") + bufferPool,
                              QStringLiteral("--innodb-log-file-size=") + logFile,
                              QStringLiteral("--innodb-flush-log-at-trx-commit=0"),
                              QStringLiteral("--innodb-doublewrite=0")}) &&
         provisionDatabase(server, kBenchDatabase, kBenchUser, kBenchPassword, error) &&
         seed(server) &&
         provisionMemberViews(server, kBenchDatabase, members, kBenchMemberPassword, error);
}
