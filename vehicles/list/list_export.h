#pragma once

#include "list_reader.h"

#include <QChar>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

enum class ExportFormat { Xlsx, Csv, Html, Sql };

// The export's format settings. In the formats "/" stands for the date separator and ":" for
// the time separator; in number formats "," marks thousands and "." the decimals.
struct ExportSettings {
  QString decimalSeparator = QStringLiteral(",");
  QString thousandSeparator = QStringLiteral(".");
  QString dateSeparator = QStringLiteral(".");
  QString timeSeparator = QStringLiteral(":");
  QString trueText = QStringLiteral("true");
  QString falseText = QStringLiteral("false");
  QString integerFormat = QStringLiteral("#,###,##0");
  QString floatFormat = QStringLiteral("#,###,##0.00");
  QString dateFormat = QStringLiteral("dd/MM/yyyy");
  QString timeFormat = QStringLiteral("hh:mm");
  QString dateTimeFormat = QStringLiteral("dd/MM/yyyy hh:mm:ss");
  QString currencyFormat = QStringLiteral("#,###,##0.00 TL");
  QString csvSeparator = QStringLiteral(";");
  QString pageFooter = QStringLiteral("Page &P of &N");
  QString sheetTitle = QStringLiteral("Sheet 1");
  QString tableName = QStringLiteral("EXPORT_TABLE");
};

// The rows to export: a result's fields and its rows in the query's order. `keep` holds the
// store the rows live in.
struct ExportSource {
  QList<ResultField> fields;
  std::vector<const std::uint8_t*> rows;
  std::shared_ptr<const void> keep;
};

struct ExportJob {
  ExportFormat format = ExportFormat::Xlsx;
  QString path;
  QList<int> fields;  // indexes into the source's fields, in the order written
  ExportSettings settings;
};

// Shared with the thread that writes: rows written so far, and the wish to stop.
struct ExportProgress {
  std::atomic<qint64> rowsDone{0};
  std::atomic<bool> cancel{false};
};

struct ExportResult {
  enum Outcome { Done, Cancelled, Failed } outcome = Done;
  QString error;
};

// Writes the file. It is written under a temporary name beside the chosen one and renamed
// only once complete, so a failure or a cancellation leaves no half-written file there (and
// an older file of that name as it was).
ExportResult exportRows(const ExportSource& source, const ExportJob& job,
                        ExportProgress* progress = nullptr);

// A value formatted by the export's settings, as the text formats write it.
QString formatNumber(double value, const QString& pattern, const ExportSettings& settings);
QString formatDateTime(const QDateTime& at, const QString& pattern, const ExportSettings& settings);

// The file name filter and extension of a format.
QString exportFilter(ExportFormat format);
QString exportExtension(ExportFormat format);
