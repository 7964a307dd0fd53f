#pragma once

#include <QList>
#include <QMap>
#include <QString>

class LocalServer;

// An INSERT ... SELECT that fills ARACLAR with the rows `first` to `last` of a sequence table
// (seq_first_to_last), every column with a value of its type and plausible width. `columns`
// gives the expression of particular columns (in terms of `seq`); plates look like
// "34 ABC 123", most of them from province 34.
QString vehicleSeedStatement(int first, int last, const QMap<QString, QString>& columns = {});

// The member schema `<base>_uye` on a benchmark's server, and accounts of their own (password
// `memberPassword`) for the members numbered in `members`. False, with the reason, on failure.
bool provisionMemberViews(const LocalServer& server, const QString& base, const QList<int>& members,
                          const QString& memberPassword, QString* error);
