#pragma once

// Fills a template with the values of its data set and lays it out on pages with Qt's rich
// text engine, for the preview, the printer and PDF files. A Report holds no widget and no
// pixmap: its documents, page pictures and PDF may be made on any one thread at a time.

#include "report_template.h"

#include <QHash>
#include <QImage>
#include <QLocale>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <optional>

class QObject;
class QPagedPaintDevice;
class QTextDocument;

namespace report {

// What the caller hands to a template: the fields of "frxDBDataset1" and its one row, plus
// pictures the program makes itself (the vehicle's QR code as "barkod.png").
struct DataSet {
  QStringList columns;
  QVariantMap row;  // by column name; empty: the data set has no row and every field is empty
  QHash<QString, QImage> images;
  // Pictures of the program's own that it could not make, by name, with the reason: they print
  // empty, never as a file of that name from the template's folder.
  QHash<QString, QString> withheldImages;
};

// A value as a document prints it: dates in the regional short format, amounts with the
// regional separators and at most two decimals, whole numbers (record numbers) plain.
QString fieldText(const QVariant& value, const QLocale& locale = QLocale());
// Text made safe to stand anywhere in HTML, in an attribute too; line breaks are kept.
QString escapeHtml(const QString& text);

struct Filled {
  QString html;
  QStringList unknown;  // placeholders that name no field, once each, in order of appearance
};
Filled fill(const QString& text, const ParsedTemplate& parsed, const DataSet& data);

// A template with its data, ready to be laid out for any page and painted.
class Report {
 public:
  // `text` must parse (parseTemplate); `folder` holds the pictures the template names.
  Report(const QString& text, DataSet data, QString folder);
  // The same for a text the caller has parsed already.
  Report(const QString& text, ParsedTemplate parsed, DataSet data, QString folder);

  const PageSetup& page() const { return parsed_.page; }
  const QStringList& unknownFields() const { return filled_.unknown; }
  // Why pictures that the template names print empty (see DataSet::withheldImages).
  QStringList notices() const;
  const DataSet& data() const { return data_; }

  // The filled template as a document whose pages are the paint area of `layout`.
  std::unique_ptr<QTextDocument> document(const QPageLayout& layout) const;
  // The same, unpaginated and `width` pixels wide, for an on-screen view.
  std::unique_ptr<QTextDocument> viewDocument(double width) const;
  // Paints every page on the device, using the device's page layout.
  void paint(QPagedPaintDevice& device, const std::atomic<bool>* stop = nullptr) const;
  // The pages' paint areas (the paper within its margins) as pictures of `dpi` dots per inch.
  // Once `stop` is set, no further page is painted.
  QList<QImage> pageImages(const QPageLayout& layout, int dpi,
                           const std::atomic<bool>* stop = nullptr) const;
  // The pages as a PDF document titled `title`; cut short once `stop` is set.
  QByteArray pdf(const QString& title, const QPageLayout& layout,
                 const std::atomic<bool>* stop = nullptr) const;
  // Writes the pages to a PDF file (through a temporary file renamed into place).
  bool writePdf(const QString& path, const QPageLayout& layout, QString* error) const;

 private:
  ParsedTemplate parsed_;
  Filled filled_;
  DataSet data_;
  QString folder_;
};

// A template file read, parsed once and filled: the report, or why the file cannot be used.
struct LoadedReport {
  std::optional<Report> report;
  QString message;  // TemplateFile::message() when there is no report
};
// Meant to run off the window's thread: a template may be a megabyte of text.
LoadedReport loadReport(const QString& path, DataSet data);

// Writes a PDF document's bytes to `path` through a temporary file renamed into place; `stop`
// set before the rename leaves the old file as it was.
bool writePdfFile(const QString& path, const QByteArray& pdf, QString* error,
                  const std::atomic<bool>* stop = nullptr);

}  // namespace report
