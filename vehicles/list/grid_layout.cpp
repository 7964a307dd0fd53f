/*
 * Builds the grid's default column layout from a fixed table and reads and writes layouts as a
 * small INI text. Saving writes one [GridView] section with a format tag, the column order and the
 * sorting, then one [GridView.<field>] section per column with its width, visibility and summary.
 * Loading parses the text into a hash of sections and refuses a file whose tag differs. It
 * resolves each listed name first against the defaults and then against the vehicle table's
 * columns, and overlays whatever it can read from that column's section.
 */
#include "grid_layout.h"

#include "vehicle_fields.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>

namespace {

const QString kView = QStringLiteral("GridView");
const QString kFormat = QStringLiteral("Galvora.GridView/1");
constexpr int kGridDefaultWidth = 64;
constexpr int kMinWidth = 8;
constexpr int kMaxWidth = 4000;
// A file larger than this is refused before it is read.
constexpr qint64 kMaxFileSize = 1 << 20;  // far more than any layout; anything bigger is foreign

struct DefaultColumn {
  const char* field;
  const char* caption;  // nullptr: the column name
  int width;            // 0: the grid's default
};

// The default grid order; a width of 0 becomes kGridDefaultWidth in defaultGridLayout.
constexpr DefaultColumn kDefaultColumns[] = {
    {"KAYITNO", "KNO", 42},
    {"ARACDURUMU", "DURUM", 88},
    {"ARACPORTFOYTURU", "PORTFOY", 77},
    {"TIPI", nullptr, 102},
    {"PLAKASI", nullptr, 102},
    {"ARACCINSI", "ARAC CINSI", 181},
    {"MARKASI", nullptr, 83},
    {"MODEL", nullptr, 50},
    {"RENK", nullptr, 0},
    {"VITESTURU", "VITES", 76},
    {"YAKITTURU", "YAKIT", 0},
    {"KILOMETRE", "KM", 0},
    {"ONERILENSATISTUTARI", "ÖNERİLEN FIYAT", 108},
    {"BORCUYOKTUR", "BORCU", 46},
    {"ARACHDURUMU", "HASAR", 50},
    {"TICARITAKSI", "TICARI", 51},
    {"MASRAFTOPLAMI", "MASRAF", 82},
    {"SATICICARIUNVAN", "SATAN", 138},
    {"SATISTARIHI", "SATIS TARIHI", 86},
    {"SATISTUTARI", "SATIS TUTARI", 90},
    {"ALICICARIUNVAN", "ALAN", 171},
    {"ALISTARIHI", "ALIS TARIHI", 0},
    {"ALISTUTARI", "ALIS TUTARI", 0},
    {"ARACSATISBEDELI", "SATIS BEDELI", 105},
    {"ARACNEREDE", "DEPO YERI", 91},
    {"NOTERSATISDURUMU", "NOTER", 0},
    {"FATURAKESILDIMI", "FATURA", 111},
    {"ACIKLAMA", nullptr, 135},
    {"KAYITTARIHI", "KAYIT TARIHI", 0},
    {"KILIT", nullptr, 42},
    {"KULLANICI", nullptr, 0},
    {"DEGISTIRMETARIHI", nullptr, 0},
    {"KOMISYONTUTARI", nullptr, 0},
    {"STOKYASI", "STOK GÜNÜ", 72},
};

// These money columns start with a Sum summary.
const char* const kSummed[] = {"ALISTUTARI", "SATISTUTARI", "ONERILENSATISTUTARI", "MASRAFTOPLAMI",
                               "KOMISYONTUTARI"};

const QList<QPair<SummaryKind, QString>>& summaryNames() {
  static const QList<QPair<SummaryKind, QString>> names{
      {SummaryKind::None, QStringLiteral("None")},
      {SummaryKind::Count, QStringLiteral("Count")},
      {SummaryKind::Sum, QStringLiteral("Sum")},
      {SummaryKind::Min, QStringLiteral("Min")},
      {SummaryKind::Max, QStringLiteral("Max")},
      {SummaryKind::Average, QStringLiteral("Average")}};
  return names;
}

std::optional<SummaryKind> summaryKind(const QString& name) {
  for (const auto& [kind, text] : summaryNames())
    if (text.compare(name, Qt::CaseInsensitive) == 0) return kind;
  return std::nullopt;
}

// The column as the grid starts with it, or as a column the grid lacks is created.
std::optional<GridColumn> columnFor(const QString& field, const GridLayout& defaults) {
  // A default column comes back whole, with its caption, width and summary, and matching ignores
  // case, so "plakasi" finds PLAKASI.
  for (const GridColumn& column : defaults.columns)
    if (column.field.compare(field, Qt::CaseInsensitive) == 0) return column;
  // A column outside the defaults takes its own name as caption, the grid's default width and no
  // summary.
  const vehicle::TableColumn* table = vehicle::findColumn(field.toUpper());
  if (!table) return std::nullopt;
  GridColumn column;
  column.field = table->columnName();
  column.caption = column.field;
  column.width = kGridDefaultWidth;
  return column;
}

// Sections and their keys of a small INI text; the first of a repeated key wins.
using IniSections = QHash<QString, QHash<QString, QString>>;

IniSections parseIni(const QString& text) {
  IniSections sections;
  QString section;
  // Splitting on '\n' alone works for CRLF files too, since trimmed() drops the '\r'.
  for (QStringView line : QStringView(text).split(u'\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
    // Keys before the first section header land under the empty section name.
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      section = line.mid(1, line.size() - 2).trimmed().toString();
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    // Skips lines without '=' and lines whose key would be empty.
    if (equals <= 0) continue;
    const QString key = line.left(equals).trimmed().toString();
    auto& keys = sections[section];
    // Only the first value of a repeated key is kept within a section.
    if (!keys.contains(key)) keys.insert(key, line.mid(equals + 1).trimmed().toString());
  }
  return sections;
}

}  // namespace

QString summaryName(SummaryKind kind) {
  for (const auto& [k, text] : summaryNames())
    if (k == kind) return text;
  return {};
}

GridLayout defaultGridLayout() {
  GridLayout layout;
  for (const DefaultColumn& d : kDefaultColumns) {
    GridColumn column;
    column.field = QString::fromLatin1(d.field);
    // Captions are read as UTF-8 because some hold Turkish letters.
    column.caption = d.caption ? QString::fromUtf8(d.caption) : column.field;
    column.width = d.width > 0 ? d.width : kGridDefaultWidth;
    // The record-number column starts as a record count under the "K.SAYISI" prefix.
    if (column.field == QLatin1String("KAYITNO")) {
      column.summary = SummaryKind::Count;
      column.summaryText = QStringLiteral("K.SAYISI");
    }
    for (const char* summed : kSummed)
      if (column.field == QLatin1String(summed)) column.summary = SummaryKind::Sum;
    layout.columns.append(column);
  }
  return layout;
}

bool saveGridLayout(const QString& path, const GridLayout& layout, QString* error) {
  QString text;
  QStringList names;
  for (const GridColumn& column : layout.columns) names << column.field;
  text += QStringLiteral("[%1]\n").arg(kView);
  text += QStringLiteral("Format=%1\n").arg(kFormat);
  text += QStringLiteral("Columns=%1\n").arg(names.join(u','));
  text += QStringLiteral("SortColumn=%1\n").arg(layout.sortField);
  text +=
      QStringLiteral("SortOrder=%1\n")
          .arg(layout.sortDescending ? QStringLiteral("Descending") : QStringLiteral("Ascending"));
  for (const GridColumn& column : layout.columns) {
    text += QStringLiteral("\n[%1.%2]\n").arg(kView, column.field);
    text += QStringLiteral("Width=%1\n").arg(column.width);
    // The loader tests only for "false", so any other value, or none, shows the column.
    text += QStringLiteral("Visible=%1\n").arg(column.visible ? "true" : "false");
    text += QStringLiteral("Summary=%1\n").arg(summaryName(column.summary));
    text += QStringLiteral("SummaryText=%1\n").arg(column.summaryText);
  }
  QSaveFile file(path);
  // QSaveFile renames only on commit, so on any failure the layout saved before stays in place.
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

std::optional<GridLayout> loadGridLayout(const QString& path) {
  QFile file(path);
  if (!file.exists() || file.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly))
    return std::nullopt;
  // At most kMaxFileSize bytes are read even if the file grew after its size was checked.
  const IniSections ini = parseIni(QString::fromUtf8(file.read(kMaxFileSize)));
  const auto view = ini.constFind(kView);
  // The Format key must match exactly; any other layout or INI file is not used.
  if (view == ini.constEnd() || view->value(QStringLiteral("Format")) != kFormat)
    return std::nullopt;

  const GridLayout defaults = defaultGridLayout();
  GridLayout layout;
  QSet<QString> seen;
  for (const QString& name : view->value(QStringLiteral("Columns")).split(u',')) {
    auto column = columnFor(name.trimmed(), defaults);
    // Names are deduplicated after resolution, so "plakasi,PLAKASI" gives one PLAKASI column;
    // names that resolve to no column are dropped.
    if (!column || seen.contains(column->field)) continue;
    seen.insert(column->field);
    const auto keys = ini.value(kView + u'.' + column->field);
    bool ok = false;
    const int width = keys.value(QStringLiteral("Width")).toInt(&ok);
    // An unreadable width or one outside 8..4000 keeps the default; "Width=5" leaves PLAKASI at
    // 102.
    if (ok && width >= kMinWidth && width <= kMaxWidth) column->width = width;
    const QString visible = keys.value(QStringLiteral("Visible"));
    if (visible == QLatin1String("false")) column->visible = false;
    // The summary text is replaced, capped at 40 characters, only when the summary name itself is
    // readable.
    if (const auto kind = summaryKind(keys.value(QStringLiteral("Summary")))) {
      column->summary = *kind;
      column->summaryText = keys.value(QStringLiteral("SummaryText")).left(40);
    }
    layout.columns.append(*column);
  }
  // A file with no usable column is treated like no file at all.
  if (layout.columns.isEmpty()) return std::nullopt;
  // A layout with every column hidden would show an empty grid, so all of them are shown.
  if (std::none_of(layout.columns.begin(), layout.columns.end(),
                   [](const GridColumn& c) { return c.visible; }))
    for (GridColumn& column : layout.columns) column.visible = true;

  const QString sortField = view->value(QStringLiteral("SortColumn"));
  // The sort field counts only when it is, uppercased, one of the loaded column names; otherwise
  // the sort stays empty and SortOrder is ignored.
  if (seen.contains(sortField.toUpper())) {
    layout.sortField = sortField.toUpper();
    // Anything but the exact word "Descending" sorts ascending.
    layout.sortDescending = view->value(QStringLiteral("SortOrder")) == QLatin1String("Descending");
  }
  return layout;
}
