#pragma once

#include <QString>
#include <optional>

// The statements of the entered-values finder. Table and column names are never taken from the
// caller's text: a requested pair is looked up in the program's own list and the statements are
// built from that list's constants. Every value (company code, search text) is a bound
// parameter: ":SIRKET" and ":ARA".
namespace finder {

// One table and column whose entered values may be listed; both from the program's own list.
struct Source {
  QString table;
  QString column;
};

// The listed pair for `table` and `column` (exact names), or nothing for any other text.
std::optional<Source> knownSource(const QString& table, const QString& column);

// The member's values with their counts as "ADET", grouped by the column.
QString memberValuesSql(const Source& source);
// The same, grouped by the column qualified with its table.
QString memberValuesQualifiedSql(const Source& source);
// The member's values that begin with the upper-cased search text; "%" and "_" in the text act
// as LIKE wildcards, every other character (a backslash too) stands for itself once the text is
// bound through narrowingText. The value column only.
QString narrowedValuesSql(const Source& source);
// The search text as narrowedValuesSql binds it to ":ARA".
QString narrowingText(const QString& typed);
// The values of all companies with their counts as "ADET": a procedure of the connected schema,
// since a member's view shows only its own company's rows.
QString allCompaniesValuesSql(const Source& source);

}  // namespace finder
