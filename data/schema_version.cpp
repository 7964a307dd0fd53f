#include "schema_version.h"

QString schemaVersionMessage(int found) {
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
