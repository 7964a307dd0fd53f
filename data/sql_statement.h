#pragma once

#include "db_result.h"

#include <QByteArray>
#include <QStringList>

// A statement text with named placeholders (":EMAIL") turned into the positional ones ("?")
// that the server prepares, and the names in the order of their positions. Quoted texts,
// quoted names and comments are left alone.
struct PositionalSql {
  QByteArray text;
  QStringList names;  // without the colon, one per "?"
};

PositionalSql toPositional(const QString& sql);

// The values of `bindings` in the order of `names`; an error text when a name has no value.
std::optional<QList<QVariant>> orderValues(const QStringList& names, const Bindings& bindings,
                                           QString* error);
