/*
 * Turns the database's schema version and its history-trigger check into notices for the user.
 * schemaNotice first asks SEMA_SURUMU(), falls back to the SEMASURUMU table, and treats a missing
 * table as version 0. Only when the version matches does it also ask ARAC_GECMISI_UYUMLU(). An
 * empty string means nothing to show; nullopt means the question itself failed.
 */
#include "schema_version.h"

#include "sql_link.h"

QString schemaVersionMessage(int found) {
  // An empty string means there is nothing to tell.
  if (found == kSchemaVersion) return {};
  if (found < kSchemaVersion)
    return QStringLiteral(
               "Veritabanının tabloları bu programın beklediğinden eski (sürüm %1, beklenen "
               "%2). Bazı kayıtlar yapılamayabilir. Lütfen veritabanı yöneticinizden "
               "güncellemeyi (db/upgrade.sql) çalıştırmasını isteyin.")
        .arg(found)
        .arg(kSchemaVersion);
  return QStringLiteral(
             "Veritabanının tabloları bu programdan yeni (sürüm %1, bu program %2. sürümü "
             "tanıyor). Lütfen programın yeni sürümünü kurun.")
      .arg(found)
      .arg(kSchemaVersion);
}

QString historyTriggerMessage() {
  return QStringLiteral(
      "ARACLAR tablosunun sütunları, değişiklik geçmişini yazan tetikleyici kurulduktan sonra "
      "değiştirilmiş. Kayıtlar yapılır, ancak geçmiş eksik kalabilir. Lütfen veritabanı "
      "yöneticinizden güncellemeyi (db/upgrade.sql, üye hesapları kullanılıyorsa ardından "
      "db/members.sql) yeniden çalıştırmasını isteyin.");
}

std::optional<QString> schemaNotice(SqlLink& link) {
  // The same statements on the base database and on the member schema, whose routines read
  // the base tables for the member.
  auto version = link.query(QStringLiteral("SELECT SEMA_SURUMU()"));
  // A database older than the routine: its table tells, or its lack of one (version 0).
  if (!version && version.failure().code == 1305)
    version = link.query(QStringLiteral("SELECT MAX(SURUM) FROM SEMASURUMU"));
  int found = 0;
  // A table with no rows gives MAX = NULL, which reads as 0. Error 1146, a missing table, also
  // leaves found at 0; any other failure gives nullopt.
  if (version && version->next()) {
    found = version->value(0).toInt();
  } else if (!version && version.failure().code != 1146) {
    return std::nullopt;
  }
  if (found != kSchemaVersion) return schemaVersionMessage(found);
  auto trigger = link.query(QStringLiteral("SELECT ARAC_GECMISI_UYUMLU()"));
  if (!trigger) return std::nullopt;
  // Only a returned 0 means a mismatch. No row or any other value leads to the empty notice.
  if (trigger->next() && trigger->value(0).toInt() == 0) return historyTriggerMessage();
  return QString();
}
