#include "sql_statement.h"

#include <QHash>

namespace {

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Index just past the quoted text that starts at `i` with `quote`.
qsizetype skipQuoted(const QString& sql, qsizetype i, QChar quote) {
  for (++i; i < sql.size(); ++i) {
    if (sql[i] == u'\\' && quote != u'`') {
      ++i;
    } else if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        ++i;  // a doubled quote stands for itself
      } else {
        return i + 1;
      }
    }
  }
  return i;
}

qsizetype skipComment(const QString& sql, qsizetype i) {
  if (sql[i] == u'/') {
    const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
    return end < 0 ? sql.size() : end + 2;
  }
  const qsizetype end = sql.indexOf(u'\n', i);
  return end < 0 ? sql.size() : end + 1;
}

bool startsComment(const QString& sql, qsizetype i) {
  const QChar c = sql[i];
  const QChar n = i + 1 < sql.size() ? sql[i + 1] : QChar();
  if (c == u'#') return true;
  if (c == u'/' && n == u'*') return true;
  // "-- " starts a comment only with white space after the dashes.
  return c == u'-' && n == u'-' && (i + 2 >= sql.size() || sql[i + 2].isSpace());
}

}  // namespace

PositionalSql toPositional(const QString& sql) {
  PositionalSql out;
  QString text;
  text.reserve(sql.size());
  qsizetype i = 0;
  while (i < sql.size()) {
    const QChar c = sql[i];
    if (c == u'\'' || c == u'"' || c == u'`') {
      const qsizetype end = skipQuoted(sql, i, c);
      text += QStringView(sql).mid(i, end - i);
      i = end;
    } else if (startsComment(sql, i)) {
      const qsizetype end = skipComment(sql, i);
      text += QStringView(sql).mid(i, end - i);
      i = end;
    } else if (c == u':' && i + 1 < sql.size() && isNameChar(sql[i + 1]) &&
               (i == 0 || (!isNameChar(sql[i - 1]) && sql[i - 1] != u':'))) {
      qsizetype end = i + 1;
      while (end < sql.size() && isNameChar(sql[end])) ++end;
      out.names << sql.mid(i + 1, end - i - 1);
      text += u'?';
      i = end;
    } else {
      text += c;
      ++i;
    }
  }
  out.text = text.toUtf8();
  return out;
}

std::optional<QList<QVariant>> orderValues(const QStringList& names, const Bindings& bindings,
                                           QString* error) {
  const auto bareName = [](const QString& bound) {
    return QStringView(bound).mid(bound.startsWith(u':') ? 1 : 0);
  };
  // A long statement binds hundreds of values: they are looked up by name instead of searching
  // the whole list once per name. The first value bound for a name counts, as in the search.
  QHash<QStringView, const QVariant*> byName;
  constexpr qsizetype kSearchedDirectly = 16;
  if (names.size() > kSearchedDirectly) {
    byName.reserve(bindings.size());
    for (const auto& [bound, value] : bindings)
      if (!byName.contains(bareName(bound))) byName.insert(bareName(bound), &value);
  }
  QList<QVariant> values;
  values.reserve(names.size());
  for (const QString& name : names) {
    const QVariant* value = nullptr;
    if (names.size() > kSearchedDirectly) {
      value = byName.value(name);
    } else {
      const auto found = std::find_if(bindings.begin(), bindings.end(),
                                      [&](const auto& b) { return bareName(b.first) == name; });
      if (found != bindings.end()) value = &found->second;
    }
    if (!value) {
      *error = QStringLiteral("no value bound for :%1").arg(name);
      return std::nullopt;
    }
    values << *value;
  }
  return values;
}
