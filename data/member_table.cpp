/*
 * Inserts a member row from named bindings inside the caller's transaction, then writes the new
 * record number into its three code columns.
 */
#include "member_table.h"

#include <QRegularExpression>

DbResult<qulonglong> insertMember(Transaction& transaction, const Bindings& columns) {
  // Column names go into the statement text, so only uppercase letters, digits and underscore
  // pass. Each is bound as ':' + name, for example AD as :AD.
  static const QRegularExpression columnName(QStringLiteral("^[A-Z0-9_]+$"));
  QStringList names, placeholders;
  Bindings values;
  for (const auto& [name, value] : columns) {
    if (!columnName.match(name).hasMatch())
      return DbFailure::fromCode(0, QStringLiteral("not a column name: ") + name);
    names << name;
    placeholders << ':' + name;
    values.append({':' + name, value});
  }
  auto inserted = transaction.write(QStringLiteral("INSERT INTO KULLANICILAR (%1) VALUES (%2)")
                                        .arg(names.join(u','), placeholders.join(u',')),
                                    values);
  if (!inserted) return inserted.failure();
  const qulonglong kayitno = inserted->lastInsertId;
  // A member's codes are its record number, as text.
  auto codes = transaction.write(
      QStringLiteral("UPDATE KULLANICILAR SET SIRKETKODU = :KOD, KULLANICIKODU = :KOD, "
                     "USERKOD = :KOD WHERE KAYITNO = :KAYITNO"),
      {{QStringLiteral(":KOD"), QString::number(kayitno)}, {QStringLiteral(":KAYITNO"), kayitno}});
  // Either failure is returned to the caller, whose transaction decides whether to roll back.
  if (!codes) return codes.failure();
  return kayitno;
}
