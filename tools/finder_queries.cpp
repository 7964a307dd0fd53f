#include "finder_queries.h"

#include <array>

namespace finder {
namespace {

struct ListedSource {
  const char* table;
  const char* column;
  // The procedure that lists the values of every company with their counts: a member's view
  // shows only its own company's rows.
  const char* allCompanies;
};

// Every pair a caller of the finder uses; a new caller adds its pair here.
constexpr std::array kListedSources{
    ListedSource{"ARACLAR", "MARKASI", "TUM_SIRKETLER_MARKALARI"},
};

// The narrowing's own escape mark instead of LIKE's default backslash, which would make a
// typed backslash act on the letter after it. Doubled in the search text, it stands for itself.
constexpr char16_t kLikeEscape = u'!';

}  // namespace

std::optional<Source> knownSource(const QString& table, const QString& column) {
  for (const ListedSource& listed : kListedSources)
    if (table == QLatin1String(listed.table) && column == QLatin1String(listed.column))
      return Source{QLatin1String(listed.table), QLatin1String(listed.column)};
  return std::nullopt;
}

QString memberValuesSql(const Source& source) {
  return QStringLiteral(
             "SELECT %2, COUNT(*) AS ADET FROM %1 WHERE SIRKETKODU = :SIRKET GROUP BY %2")
      .arg(source.table, source.column);
}

QString memberValuesQualifiedSql(const Source& source) {
  return QStringLiteral(
             "SELECT %2, COUNT(*) AS ADET FROM %1 WHERE SIRKETKODU = :SIRKET GROUP BY %1.%2")
      .arg(source.table, source.column);
}

QString narrowedValuesSql(const Source& source) {
  return QStringLiteral(
             "SELECT %2 FROM %1 WHERE %2 LIKE CONCAT(UPPER(:ARA), '%') ESCAPE '%3' AND "
             "SIRKETKODU = :SIRKET GROUP BY %2")
      .arg(source.table, source.column, QChar(kLikeEscape));
}

QString narrowingText(const QString& typed) {
  return QString(typed).replace(kLikeEscape, QString(2, kLikeEscape));
}

QString allCompaniesValuesSql(const Source& source) {
  for (const ListedSource& listed : kListedSources)
    if (source.table == QLatin1String(listed.table) &&
        source.column == QLatin1String(listed.column))
      return QStringLiteral("CALL %1()").arg(QLatin1String(listed.allCompanies));
  return {};
}

}  // namespace finder
