#pragma once

#include <QMap>
#include <QString>

// An INSERT ... SELECT that fills ARACLAR with the rows `first` to `last` of a sequence table
// (seq_first_to_last), every column with a value of its type and plausible width. `columns`
// gives the expression of particular columns (in terms of `seq`); plates look like
// "34 ABC 123", most of them from province 34.
QString vehicleSeedStatement(int first, int last, const QMap<QString, QString>& columns = {});
