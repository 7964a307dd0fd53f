/*
 * Fills a template's HTML with one data row and renders the result as page pictures, onto a paged
 * device, or as PDF bytes and files. fill copies the template text between placeholders, escapes
 * field values, and hides sections whose opening field is empty. Report keeps the filled HTML with
 * the data and the template's folder. Each rendering builds a fresh ReportDocument laid out at 96
 * dpi on a shared device, then paintPages scales each page to the target's resolution. Pictures
 * come from the data set, as empty spots for withheld ones, or from the template's folder. An
 * optional stop flag ends long work early.
 */
#include "report_renderer.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSet>
#include <QTextDocument>
#include <QUrl>
#include <cmath>
#include <functional>
#include <optional>

namespace report {

namespace {

// Templates measure in CSS pixels of 96 per inch, whatever the screen or printer.
constexpr double kTemplateDpi = 96;
// A folder picture larger than this on either side becomes an empty one.
constexpr int kMaxPictureSide = 4096;

QString dateFormat(const QLocale& locale) {
  QString format = locale.dateFormat(QLocale::ShortFormat);
  // Widens two-digit years: "dd.MM.yy" becomes "dd.MM.yyyy", and a format already holding "yyyy"
  // is left alone.
  if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), "yyyy");
  return format;
}

// A device of 96 dots per inch on which documents are laid out, so that a template measures the
// same on screen, in the preview and on paper.
QPaintDevice* layoutDevice() {
  // Built once on first use, since a static local is initialised once even across threads; every
  // document shares it.
  static QImage device = [] {
    QImage image(1, 1, QImage::Format_RGB32);
    // 96 / 0.0254 ≈ 3779.5, rounded to 3780 dots per metre.
    const int dotsPerMetre = qRound(kTemplateDpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    return image;
  }();
  return &device;
}

QImage emptyPicture() {
  // One transparent pixel stands in for a picture that is not shown.
  QImage image(1, 1, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

// The filled template: pictures come only from the data set or from the template's own folder
// (by a plain relative name); anything else renders as an empty spot, never a network or
// system path.
class ReportDocument : public QTextDocument {
 public:
  ReportDocument(const DataSet& data, QString folder, QObject* parent = nullptr)
      : QTextDocument(parent),
        images_(data.images),
        withheld_(data.withheldImages),
        folder_(std::move(folder)) {}

 protected:
  QVariant loadResource(int type, const QUrl& name) override {
    if (type != QTextDocument::ImageResource) return {};
    const QString key = name.toString();
    // Data set pictures win, then withheld names give an empty spot, then the template's folder is
    // tried.
    if (images_.contains(key)) return images_.value(key);
    if (withheld_.contains(key)) return emptyPicture();
    return folderPicture(name);
  }

 private:
  QImage folderPicture(const QUrl& name) const {
    const QString relative = name.path();
    // For example, "img/logo.png" loads, but "../x.png", "/etc/x.png", a URL with a scheme or one
    // with a query does not.
    if (folder_.isEmpty() || !name.isRelative() || name.hasQuery() || relative.isEmpty() ||
        QDir::isAbsolutePath(relative) || relative.split(u'/').contains(QLatin1String("..")))
      return emptyPicture();
    QImageReader reader(QDir(folder_).filePath(relative));
    // The size is read from the file's header, so an oversized picture is refused before it is
    // decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
      return emptyPicture();
    const QImage image = reader.read();
    return image.isNull() ? emptyPicture() : image;
  }

  QHash<QString, QImage> images_;
  QHash<QString, QString> withheld_;
  QString folder_;
};

}  // namespace

QString fieldText(const QVariant& value, const QLocale& locale) {
  if (!value.isValid() || value.isNull()) return {};
  switch (value.typeId()) {
    case QMetaType::QDate:
      return value.toDate().toString(dateFormat(locale));
    case QMetaType::QDateTime:
      return value.toDateTime().toString(dateFormat(locale) + QStringLiteral(" HH:mm"));
    case QMetaType::Double:
    case QMetaType::Float: {
      const double number = value.toDouble();
      // NaN and infinity give empty text.
      if (!std::isfinite(number)) return {};
      // A whole number below 1e15 prints as an integer with the locale's grouping; anything else
      // prints with two decimals, so 1234.5 becomes 1234.50 with the locale's separators.
      if (number == std::trunc(number) && std::abs(number) < 1e15)
        return locale.toString(qlonglong(number));
      return locale.toString(number, 'f', 2);
    }
    case QMetaType::QByteArray:
      return {};  // pictures and other binary values are not text
    default:
      return value.toString();
  }
}

QString escapeHtml(const QString& text) {
  QString escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    switch (c.unicode()) {
      case u'&':
        escaped += QLatin1String("&amp;");
        break;
      case u'<':
        escaped += QLatin1String("&lt;");
        break;
      case u'>':
        escaped += QLatin1String("&gt;");
        break;
      case u'"':
        escaped += QLatin1String("&quot;");
        break;
      case u'\'':
        escaped += QLatin1String("&#39;");
        break;
      case u'\r':
        // A CR before LF adds nothing, so CRLF gives one <br>, while a lone CR still gives one.
        if (i + 1 < text.size() && text.at(i + 1) == u'\n') break;
        escaped += QLatin1String("<br>");
        break;
      case u'\n':
        escaped += QLatin1String("<br>");
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

Filled fill(const QString& text, const ParsedTemplate& parsed, const DataSet& data) {
  QHash<QString, QVariant> values;
  // Every declared column is known, even one without a value in the row, so it fills as empty
  // text. Keys are upper-cased so lookups ignore case, and row values for undeclared columns are
  // dropped.
  for (const QString& column : data.columns) values.insert(column.toUpper(), QVariant());
  for (auto it = data.row.cbegin(); it != data.row.cend(); ++it)
    if (values.contains(it.key().toUpper())) values.insert(it.key().toUpper(), it.value());

  const auto valueText = [&](const Placeholder& placeholder) -> std::optional<QString> {
    // Only placeholders naming kDataSetName, in any case, can resolve.
    if (placeholder.dataSet.compare(kDataSetName, Qt::CaseInsensitive) != 0) return std::nullopt;
    const auto value = values.constFind(placeholder.column.toUpper());
    if (value == values.cend()) return std::nullopt;
    return fieldText(*value);
  };

  Filled filled;
  QSet<QString> reported;
  QString html;
  html.reserve(text.size());
  qsizetype copied = 0;
  int hidden = 0;  // sections open around this point since the first one of an empty field
  for (const Placeholder& placeholder : parsed.placeholders) {
    // Template text is copied only while no section is hidden.
    if (hidden == 0) html += QStringView(text).mid(copied, placeholder.start - copied);
    copied = placeholder.start + placeholder.length;
    const std::optional<QString> value = valueText(placeholder);
    // Each unresolved name is reported once; section ends are never reported.
    if (!value && placeholder.kind != Placeholder::Kind::SectionEnd &&
        !reported.contains(placeholder.name())) {
      reported.insert(placeholder.name());
      filled.unknown << placeholder.name();
    }
    switch (placeholder.kind) {
      case Placeholder::Kind::Value:
        if (hidden == 0 && value) html += escapeHtml(*value);
        break;
      case Placeholder::Kind::SectionStart:
        // Once hiding, every nested start counts, so ends pop in step. For example, empty A gives
        // 1, filled B gives 2, end B gives 1, end A gives 0, and copying resumes.
        if (hidden > 0 || !value || value->trimmed().isEmpty()) ++hidden;
        break;
      case Placeholder::Kind::SectionEnd:
        if (hidden > 0) --hidden;
        break;
    }
  }
  // The text after the last placeholder is appended whatever `hidden` is.
  html += QStringView(text).mid(copied);
  filled.html = html;
  return filled;
}

Report::Report(const QString& text, DataSet data, QString folder)
    : Report(text, parseTemplate(text), std::move(data), std::move(folder)) {}

Report::Report(const QString& text, ParsedTemplate parsed, DataSet data, QString folder)
    : parsed_(std::move(parsed)),
      filled_(fill(text, parsed_, data)),
      data_(std::move(data)),
      folder_(std::move(folder)) {}

// A withheld picture's key found in the filled HTML, in any case, adds its message once.
QStringList Report::notices() const {
  QStringList notices;
  for (auto it = data_.withheldImages.cbegin(); it != data_.withheldImages.cend(); ++it)
    if (filled_.html.contains(it.key(), Qt::CaseInsensitive) && !notices.contains(it.value()))
      notices << it.value();
  return notices;
}

std::unique_ptr<QTextDocument> Report::document(const QPageLayout& layout) const {
  auto document = std::make_unique<ReportDocument>(data_, folder_);
  document->documentLayout()->setPaintDevice(layoutDevice());
  document->setDefaultFont(parsed_.page.font());
  document->setDocumentMargin(0);  // the page layout's margins are the only ones
  document->setHtml(filled_.html);
  // The area inside the margins, in template pixels. An A4 page with 20 mm side margins is 170 mm
  // wide, giving 170 × 96 / 25.4 ≈ 642.5 pixels.
  const QRectF area = layout.paintRect(QPageLayout::Millimeter);
  const double pixelsPerMm = kTemplateDpi / 25.4;
  document->setPageSize(QSizeF(area.width() * pixelsPerMm, area.height() * pixelsPerMm));
  return document;
}

std::unique_ptr<QTextDocument> Report::viewDocument(double width) const {
  auto document = std::make_unique<ReportDocument>(data_, folder_);
  document->documentLayout()->setPaintDevice(layoutDevice());
  document->setDefaultFont(parsed_.page.font());
  document->setHtml(filled_.html);
  // No page size here: the text wraps at `width` on one long page, and the document keeps its
  // default margin.
  document->setTextWidth(width);
  return document;
}

namespace {

// Paints the pages of `document` (laid out in pages of `page` template pixels) with `painter`,
// scaled to the device's resolution; `startPage` is called before each page.
void paintPages(QTextDocument& document, QPainter& painter, double scaleX, double scaleY,
                const std::function<void(int)>& startPage, const std::atomic<bool>* stop) {
  const QSizeF page = document.pageSize();
  for (int index = 0; index < document.pageCount(); ++index) {
    // Checked before each page; pages already painted stay.
    if (stop && *stop) return;
    startPage(index);
    painter.save();
    painter.scale(scaleX, scaleY);
    // Shifts page `index` to the origin, and the clip keeps the drawing to that page's slice. With
    // 1000-pixel pages, index 2 draws y 2000 to 3000 at the top.
    painter.translate(0, -index * page.height());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(QPointF(0, index * page.height()), page);
    painter.setClipRect(context.clip);
    document.documentLayout()->draw(&painter, context);
    painter.restore();
  }
}

}  // namespace

void Report::paint(QPagedPaintDevice& device, const std::atomic<bool>* stop) const {
  // Scaled by the device's logical dpi over 96; a 300 dpi PDF writer scales by 3.125.
  const auto document = this->document(device.pageLayout());
  QPainter painter(&device);
  paintPages(
      *document, painter, device.logicalDpiX() / kTemplateDpi, device.logicalDpiY() / kTemplateDpi,
      [&](int index) {
        // A new page goes between pages, never before the first.
        if (index > 0) device.newPage();
      },
      stop);
}

QList<QImage> Report::pageImages(const QPageLayout& layout, int dpi,
                                 const std::atomic<bool>* stop) const {
  const auto document = this->document(layout);
  // Each image covers only the area inside the margins, at `dpi`.
  const QRect area = layout.paintRectPixels(dpi);
  QList<QImage> pages;
  QPainter painter;
  const double scale = dpi / kTemplateDpi;
  paintPages(
      *document, painter, scale, scale,
      [&](int) {
        // The painter ends before the next image is appended, because appending may move the image
        // it paints on.
        if (painter.isActive()) painter.end();
        QImage image(area.size(), QImage::Format_RGB32);
        const int dotsPerMetre = qRound(dpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        image.fill(Qt::white);
        pages.append(image);
        // Paints into the list's own copy, the one that is returned.
        painter.begin(&pages.last());
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                               QPainter::SmoothPixmapTransform);
      },
      stop);
  if (painter.isActive()) painter.end();
  return pages;
}

QByteArray Report::pdf(const QString& title, const QPageLayout& layout,
                       const std::atomic<bool>* stop) const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The writer lives in its own block, so its destructor finishes the PDF into the buffer before
    // the bytes are returned.
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("Galvora"));
    writer.setTitle(title);
    writer.setPageLayout(layout);
    paint(writer, stop);
  }
  return bytes;
}

bool Report::writePdf(const QString& path, const QPageLayout& layout, QString* error) const {
  return writePdfFile(path, pdf(QFileInfo(path).completeBaseName(), layout), error);
}

LoadedReport loadReport(const QString& path, DataSet data) {
  TemplateFile file = TemplateFile::load(path);
  // A failed load gives no report, only the file's message.
  if (!file.loaded()) return {std::nullopt, file.message()};
  // The template's own directory becomes the folder that relative picture names resolve against.
  return {Report(file.text, std::move(file.parsed), std::move(data), QFileInfo(file.path).path()),
          {}};
}

bool writePdfFile(const QString& path, const QByteArray& pdf, QString* error,
                  const std::atomic<bool>* stop) {
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and replaces `path` only on commit; a short write falls
  // through to the error.
  if (file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size()) {
    if (stop && *stop) {
      // Discards the temporary file, so `path` keeps what it held before.
      file.cancelWriting();
      return true;  // given up: nothing to report
    }
    if (file.commit()) return true;
  }
  if (error) *error = file.errorString();
  return false;
}

}  // namespace report
