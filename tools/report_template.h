#pragma once

// The program's own report template format: an HTML page whose head may set the page and the
// default font with <meta> tags, and whose text names the values of the report's one data set
// as {{frxDBDataset1.COLUMN}}. docs/report-templates.md describes it for template authors.

#include <QFont>
#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <array>

namespace report {

// The one data set every template reads.
inline const QString kDataSetName = QStringLiteral("frxDBDataset1");
// Larger files are refused: a template is a page of text, not a data dump.
constexpr qint64 kMaxTemplateBytes = 1024 * 1024;

// The paper sizes a template may name, in the order the designer offers them.
struct NamedPageSize {
  const char* name;
  QPageSize::PageSizeId id;
};
inline constexpr std::array kNamedPageSizes{
    NamedPageSize{"A4", QPageSize::A4},       NamedPageSize{"A5", QPageSize::A5},
    NamedPageSize{"A6", QPageSize::A6},       NamedPageSize{"A3", QPageSize::A3},
    NamedPageSize{"B5", QPageSize::B5},       NamedPageSize{"Letter", QPageSize::Letter},
    NamedPageSize{"Legal", QPageSize::Legal},
};

// Bounds of the page and font settings.
constexpr double kMinPageMm = 10, kMaxPageMm = 2000, kMaxMarginMm = 100;
constexpr int kMinFontPixels = 4, kMaxFontPixels = 200;

// Paper, margins and default font; what a template leaves out is A4 portrait, 10 mm margins,
// Arial 13 px.
struct PageSetup {
  QPageSize size = QPageSize(QPageSize::A4);
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
  QMarginsF marginsMm{10, 10, 10, 10};
  QString fontFamily = QStringLiteral("Arial");
  int fontPixels = 13;

  QPageLayout layout() const;
  QFont font() const;
  bool operator==(const PageSetup& other) const;
};

// One "{{dataSet.column}}" of a template, or the start "{{#dataSet.column}}" or end
// "{{/dataSet.column}}" of a section: what lies between prints only when the field has a value.
struct Placeholder {
  enum class Kind { Value, SectionStart, SectionEnd };
  qsizetype start = 0;   // offset of "{{" in the text
  qsizetype length = 0;  // up to and including "}}"
  QString dataSet;
  QString column;
  int line = 0;  // 1-based
  Kind kind = Kind::Value;

  QString name() const { return dataSet + u'.' + column; }
};

struct ParsedTemplate {
  PageSetup page;
  QList<Placeholder> placeholders;  // in the order of the text; sections nest properly
  QString error;  // empty when the text is a valid template; else why not, naming the line

  bool ok() const { return error.isEmpty(); }
};

// Reads the page settings and placeholders in one pass over the text, in time linear in its
// length.
ParsedTemplate parseTemplate(const QString& text);

// The text with its page and font <meta> tags set to `page`; everything else is kept.
QString withPageSetup(const QString& text, const PageSetup& page);
// An empty template with the given page.
QString newTemplateText(const PageSetup& page = {});
// What the designer inserts for a column.
QString placeholderFor(const QString& column);

// A template file as read from disk.
struct TemplateFile {
  enum class State { Loaded, Missing, Unreadable, Invalid };
  State state = State::Missing;
  QString path;
  QString text;
  ParsedTemplate parsed;
  QString reason;  // Unreadable, Invalid: what is wrong

  static TemplateFile load(const QString& path);
  bool loaded() const { return state == State::Loaded; }
  // What the user is told when the file cannot be used; empty when it was loaded.
  QString message() const;
};

// Writes the text to a temporary file beside `path` and renames it over the old file, so a
// failure never leaves a half-written template. On failure `error` says why.
bool saveTemplate(const QString& path, const QString& text, QString* error);

}  // namespace report
