#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <functional>

class LocalServer;
struct Settings;

// The program's database and accounts on every benchmark's own server.
inline const QString kBenchDatabase = QStringLiteral("vistakodata");
inline const QString kBenchUser = QStringLiteral("galvora_bench");
inline const QString kBenchPassword = QStringLiteral("bench-only-Password-1");
inline const QString kBenchMemberPassword = QStringLiteral("bench-uye-Parola-2");

// The program's account on the tables of the server at `socket`, or (`views`) member
// `member`'s own account on its views.
Settings benchSettings(const QString& socket, int member = 0, bool views = false);

// An INSERT ... SELECT that fills ARACLAR with the rows `first` to `last` of a sequence table
// (seq_first_to_last), every column with a value of its type and plausible width. `columns`
// gives the expression of particular columns (in terms of `seq`); plates look like
// "34 ABC 123", most of them from province 34.
QString vehicleSeedStatement(int first, int last, const QMap<QString, QString>& columns = {});

// The member schema `<base>_uye` on a benchmark's server, and accounts of their own (password
// `memberPassword`) for the members numbered in `members`. False, with the reason, on failure.
bool provisionMemberViews(const LocalServer& server, const QString& base, const QList<int>& members,
                          const QString& memberPassword, QString* error);

// A benchmark's own server kept in its folder between runs (commits not flushed: its figures
// are ratios within one run) with a buffer pool of `bufferPool` and a redo log of `logFile`:
// the program's database with its account, filled by `seed` on the first run, and the member
// schema with accounts for `members`. False, with the reason, on failure.
bool startBenchServer(LocalServer& server, const QString& bufferPool, const QString& logFile,
                      const QList<int>& members,
                      const std::function<bool(const LocalServer&)>& seed, QString* error);
