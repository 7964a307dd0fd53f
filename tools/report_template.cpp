/*
 * Parses and rewrites the program's HTML report templates. parseTemplate first refuses text that
 * does not open as HTML. It then reads every page and font <meta> tag into a PageSetup, then scans
 * each {{…}} placeholder and checks that sections nest. The first failure becomes the error, with
 * a line number from a LineCounter that only moves forward. withPageSetup goes the other way,
 * writing a PageSetup back as <meta> tags in the form the parser reads. TemplateFile::load reads a
 * file under a size limit, decodes it as UTF-8, parses it and records why it failed in state and
 * reason; saveTemplate writes through QSaveFile.
 */
#include "report_template.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSizeF>
#include <QStringDecoder>
#include <cmath>
#include <optional>

namespace report {

namespace {

const QString kSizeKey = QStringLiteral("page-size");
const QString kOrientationKey = QStringLiteral("page-orientation");
const QString kMarginsKey = QStringLiteral("page-margins");
const QString kFontKey = QStringLiteral("font");

// <meta name="KEY" content="VALUE">: captures 1 = key, 2 = value.
const QRegularExpression& metaPattern() {
  // Only these four keys are captured, so applySetting never sees another name; the key matches in
  // any case and callers lowercase it. A value may hold no quote or angle bracket, so a tag with
  // such a value is not matched at all and leaves the setting at its default.
  static const QRegularExpression pattern(
      QStringLiteral(R"(<meta\s+name\s*=\s*["'](page-size|page-orientation|page-margins|font)["'])"
                     R"(\s+content\s*=\s*["']([^"'<>]*)["']\s*/?>)"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// Line numbers of offsets asked for in rising order, counting each stretch of the text once:
// counting from the start for every placeholder made a large template take seconds.
class LineCounter {
 public:
  explicit LineCounter(const QString& text) : text_(text) {}
  // Counts only the newlines between the previous offset asked for and this one, so a whole scan
  // costs one pass over the text. Example: asking for 5 and then 40 counts newlines in [0,5) and
  // then in [5,40). An offset behind the previous one would spoil the running count, which the
  // assertion catches in debug builds.
  int lineAt(qsizetype offset) {
    Q_ASSERT(offset >= counted_);
    line_ += int(QStringView(text_).mid(counted_, offset - counted_).count(u'\n'));
    counted_ = offset;
    return line_;
  }

 private:
  const QString& text_;
  qsizetype counted_ = 0;
  // Lines are numbered from 1, as the error messages show them.
  int line_ = 1;
};

QString lineError(int line, const QString& what) {
  return QStringLiteral("Satır %1: %2").arg(line).arg(what);
}

// Accepts an optional "mm" suffix in any case and a comma as the decimal point: " 12,5 mm" gives
// 12.5. Text that does not convert, infinity and NaN give no value.
std::optional<double> millimetres(QString text) {
  text = text.trimmed();
  if (text.endsWith(QLatin1String("mm"), Qt::CaseInsensitive)) text.chop(2);
  bool ok = false;
  const double value = text.trimmed().replace(u',', u'.').toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Six significant digits: 210 prints as "210" and 12.5 as "12.5", both forms that millimetres()
// reads back.
QString millimetreText(double value) { return QString::number(value, 'g', 6); }

// Accepts a name from kNamedPageSizes in any case, or WIDTHxHEIGHT in millimetres with x, X or ×
// between them: "210 x 297mm" gives 210 by 297 mm. Each side must lie between kMinPageMm and
// kMaxPageMm.
std::optional<QPageSize> pageSizeFrom(const QString& value) {
  const QString text = value.trimmed();
  for (const NamedPageSize& named : kNamedPageSizes)
    if (text.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0)
      return QPageSize(named.id);
  static const QRegularExpression custom(QStringLiteral(R"(^([^xX×]+)[xX×]([^xX×]+)$)"));
  const auto match = custom.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const auto width = millimetres(match.captured(1)), height = millimetres(match.captured(2));
  if (!width || !height) return std::nullopt;
  for (double side : {*width, *height})
    if (side < kMinPageMm || side > kMaxPageMm) return std::nullopt;
  // ExactMatch keeps the given millimetres rather than letting QPageSize round them to a nearby
  // standard size.
  return QPageSize(QSizeF(*width, *height), QPageSize::Millimeter, QString(),
                   QPageSize::ExactMatch);
}

// The inverse of pageSizeFrom: a named id prints as its name, and any other size as its millimetre
// width and height.
QString pageSizeText(const QPageSize& size) {
  for (const NamedPageSize& named : kNamedPageSizes)
    if (size.id() == named.id) return QLatin1String(named.name);
  const QSizeF mm = size.size(QPageSize::Millimeter);
  return millimetreText(mm.width()) + u'x' + millimetreText(mm.height());
}

// One value sets all four sides; four values are read as top, right, bottom, left. Any other
// count, a negative side or one over kMaxMarginMm gives no value.
std::optional<QMarginsF> marginsFrom(const QString& value) {
  const QStringList parts = value.simplified().split(u' ', Qt::SkipEmptyParts);
  if (parts.size() != 1 && parts.size() != 4) return std::nullopt;
  QList<double> mm;
  for (const QString& part : parts) {
    const auto side = millimetres(part);
    if (!side || *side < 0 || *side > kMaxMarginMm) return std::nullopt;
    mm << *side;
  }
  if (mm.size() == 1) return QMarginsF(mm[0], mm[0], mm[0], mm[0]);
  // QMarginsF takes left, top, right, bottom: "5 10 15 20" gives top 5, right 10, bottom 15, left
  // 20.
  return QMarginsF(mm[3], mm[0], mm[1], mm[2]);  // written top right bottom left
}

QString marginsText(const QMarginsF& m) {
  return QStringList{millimetreText(m.top()), millimetreText(m.right()), millimetreText(m.bottom()),
                     millimetreText(m.left())}
      .join(u' ');
}

// Reads "FAMILY SIZEpx": "Times New Roman 12px" gives the family "Times New Roman" and 12 pixels.
// At most three digits keep toInt in range before the bounds check, and `page` changes only when
// both parts are valid.
bool fontFrom(const QString& value, PageSetup& page) {
  static const QRegularExpression pattern(QStringLiteral(R"(^(.*\S)\s+(\d{1,3})\s*px$)"),
                                          QRegularExpression::CaseInsensitiveOption);
  const auto match = pattern.match(value.trimmed());
  if (!match.hasMatch()) return false;
  const int pixels = match.captured(2).toInt();
  if (pixels < kMinFontPixels || pixels > kMaxFontPixels) return false;
  page.fontFamily = match.captured(1);
  page.fontPixels = pixels;
  return true;
}

// Reads one <meta> setting into `page`; false when its value is not understood.
bool applySetting(const QString& key, const QString& value, PageSetup& page) {
  if (key == kSizeKey) {
    const auto size = pageSizeFrom(value);
    if (size) page.size = *size;
    return size.has_value();
  }
  if (key == kOrientationKey) {
    const QString v = value.trimmed().toLower();
    if (v != QLatin1String("portrait") && v != QLatin1String("landscape")) return false;
    page.orientation =
        v == QLatin1String("portrait") ? QPageLayout::Portrait : QPageLayout::Landscape;
    return true;
  }
  if (key == kMarginsKey) {
    const auto margins = marginsFrom(value);
    if (margins) page.marginsMm = *margins;
    return margins.has_value();
  }
  // metaPattern captures only four keys, so the one left here is the font.
  return fontFrom(value, page);
}

// Writes each setting in the form applySetting reads, with sizes through pageSizeText and margins
// in the top, right, bottom, left order.
QString settingText(const QString& key, const PageSetup& page) {
  if (key == kSizeKey) return pageSizeText(page.size);
  if (key == kOrientationKey)
    return page.orientation == QPageLayout::Portrait ? QStringLiteral("portrait")
                                                     : QStringLiteral("landscape");
  if (key == kMarginsKey) return marginsText(page.marginsMm);
  return QStringLiteral("%1 %2px").arg(page.fontFamily).arg(page.fontPixels);
}

// The value is HTML-escaped so it cannot end the content attribute early.
QString metaTag(const QString& key, const QString& value) {
  return QStringLiteral("<meta name=\"%1\" content=\"%2\">").arg(key, value.toHtmlEscaped());
}

// A template is an HTML page: after a byte-order mark, blanks and comments it opens with a
// doctype or <html>. Anything else (another program's file, say) is refused.
bool startsAsHtml(const QString& text) {
  // Skips a leading byte-order mark, then any run of blanks and complete <!-- --> comments; a
  // comment that never closes refuses the text.
  qsizetype at = 0;
  if (text.startsWith(QChar(0xFEFF))) at = 1;
  for (;;) {
    while (at < text.size() && text.at(at).isSpace()) ++at;
    if (QStringView(text).mid(at).startsWith(u"<!--")) {
      const qsizetype end = text.indexOf(QLatin1String("-->"), at + 4);
      if (end < 0) return false;
      at = end + 3;
      continue;
    }
    break;
  }
  const QStringView rest = QStringView(text).mid(at);
  return rest.startsWith(u"<!doctype html", Qt::CaseInsensitive) ||
         rest.startsWith(u"<html", Qt::CaseInsensitive);
}

QString sectionTag(QChar mark, const Placeholder& placeholder) {
  return QStringLiteral("{{%1%2}}").arg(mark, placeholder.name());
}

// Finds every {{…}} and checks that sections nest; the first fault is the error.
QString scanPlaceholders(const QString& text, QList<Placeholder>& found) {
  // Blanks may stand around the mark, the names and the dot: "{{ #frxDBDataset1 . PLAKA }}" is a
  // section start. The data set name is not checked against kDataSetName here.
  static const QRegularExpression name(QStringLiteral(
      R"(^\s*([#/]?)\s*([A-Za-z_][A-Za-z0-9_]*)\s*\.\s*([A-Za-z_][A-Za-z0-9_]*)\s*$)"));
  LineCounter lines(text);
  QList<Placeholder> open;  // sections started and not yet ended, innermost last
  qsizetype from = 0;
  for (;;) {
    // Each search starts after the previous "}}", so placeholders never overlap and the offsets
    // given to LineCounter rise as it requires.
    const qsizetype start = text.indexOf(QLatin1String("{{"), from);
    if (start < 0) break;
    const int line = lines.lineAt(start);
    const qsizetype close = text.indexOf(QLatin1String("}}"), start + 2);
    // The closing "}}" must be on the same line as "{{"; otherwise a stray "{{" could swallow text
    // across lines.
    if (close < 0 || QStringView(text).mid(start, close - start).contains(u'\n'))
      return lineError(line, QStringLiteral("kapanmayan alan: \"{{\" aynı satırda \"}}\" ile "
                                            "kapanmalı."));
    const QString inner = text.mid(start + 2, close - start - 2);
    const auto match = name.match(inner);
    if (!match.hasMatch())
      return lineError(line, QStringLiteral("geçersiz alan \"{{%1}}\" (örnek: %2).")
                                 .arg(inner, placeholderFor(QStringLiteral("PLAKASI"))));
    const QString mark = match.captured(1);
    // The length runs from "{{" through "}}", so start and length cover the whole tag.
    Placeholder placeholder{start,
                            close + 2 - start,
                            match.captured(2),
                            match.captured(3),
                            line,
                            mark.isEmpty()               ? Placeholder::Kind::Value
                            : mark == QLatin1String("#") ? Placeholder::Kind::SectionStart
                                                         : Placeholder::Kind::SectionEnd};
    if (placeholder.kind == Placeholder::Kind::SectionStart) open << placeholder;
    if (placeholder.kind == Placeholder::Kind::SectionEnd) {
      if (open.isEmpty())
        return lineError(line, QStringLiteral("\"%1\" ile başlayan bir bölüm yok.")
                                   .arg(sectionTag(u'#', placeholder)));
      // Sections close innermost first, and names compare in any case: {{#A.x}}{{#A.y}}{{/A.x}}
      // fails, naming {{/A.y}} as the one expected.
      if (open.last().name().compare(placeholder.name(), Qt::CaseInsensitive) != 0)
        return lineError(line,
                         QStringLiteral("\"%1\" bekleniyordu, \"%2\" geldi.")
                             .arg(sectionTag(u'/', open.last()), sectionTag(u'/', placeholder)));
      open.removeLast();
    }
    // Section starts and ends are kept in found too, in text order, among the values.
    found << placeholder;
    from = close + 2;
  }
  // A section left open is reported at the line of the innermost one.
  if (!open.isEmpty())
    return lineError(open.last().line,
                     QStringLiteral("\"%1\" bölümü \"%2\" ile kapanmıyor.")
                         .arg(sectionTag(u'#', open.last()), sectionTag(u'/', open.last())));
  return {};
}

}  // namespace

// The margins are stored in millimetres, so the layout is built in that unit.
QPageLayout PageSetup::layout() const {
  return QPageLayout(size, orientation, marginsMm, QPageLayout::Millimeter);
}

QFont PageSetup::font() const {
  QFont font(fontFamily);
  font.setPixelSize(fontPixels);
  return font;
}

// isEquivalentTo compares the paper's dimensions, so a custom size equal to a named one counts as
// the same.
bool PageSetup::operator==(const PageSetup& other) const {
  return size.isEquivalentTo(other.size) && orientation == other.orientation &&
         marginsMm == other.marginsMm && fontFamily == other.fontFamily &&
         fontPixels == other.fontPixels;
}

ParsedTemplate parseTemplate(const QString& text) {
  ParsedTemplate parsed;
  if (!startsAsHtml(text)) {
    parsed.error = QStringLiteral(
        "Dosya bir HTML şablonu değil: \"<!DOCTYPE html>\" ya da \"<html>\" ile başlamalı.");
    return parsed;
  }
  // Meta tags come in rising order, so one forward counter serves them all; scanPlaceholders
  // counts again with a counter of its own.
  LineCounter lines(text);
  auto metas = metaPattern().globalMatch(text);
  while (metas.hasNext()) {
    const auto meta = metas.next();
    const QString key = meta.captured(1).toLower();
    // The first tag whose value is not understood ends the parse before any placeholder is
    // scanned. A later valid tag with the same key overwrites an earlier one.
    if (!applySetting(key, meta.captured(2), parsed.page)) {
      parsed.error = lineError(
          lines.lineAt(meta.capturedStart()),
          QStringLiteral("\"%1\" için geçersiz değer \"%2\".").arg(key, meta.captured(2)));
      return parsed;
    }
  }
  parsed.error = scanPlaceholders(text, parsed.placeholders);
  // A failed scan may have collected part of the list; clearing it means callers see placeholders
  // only for a valid template.
  if (!parsed.ok()) parsed.placeholders.clear();
  return parsed;
}

QString withPageSetup(const QString& text, const PageSetup& page) {
  QString result = text;
  QStringList missing;
  // Each key is searched for again in the current result, because replacing a tag shifts the
  // offsets of those after it. Only the first tag of each key is rewritten.
  for (const QString& key : {kSizeKey, kOrientationKey, kMarginsKey, kFontKey}) {
    const QString value = settingText(key, page);
    bool found = false;
    auto metas = metaPattern().globalMatch(result);
    while (metas.hasNext()) {
      const auto meta = metas.next();
      if (meta.captured(1).toLower() != key) continue;
      result.replace(meta.capturedStart(), meta.capturedLength(), metaTag(key, value));
      found = true;
      break;
    }
    if (!found) missing << metaTag(key, value);
  }
  // Tags for keys the text lacks go after <head>; failing that, into a new head after <html>;
  // failing that, before the whole text inside a new <html> and <head>.
  if (missing.isEmpty()) return result;
  const QString lines = u'\n' + missing.join(u'\n');
  // The group of whitespace or ">" keeps a tag such as "<header>" from counting as the head.
  static const QRegularExpression head(QStringLiteral("<head(\\s[^>]*)?>"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression html(QStringLiteral("<html(\\s[^>]*)?>"),
                                       QRegularExpression::CaseInsensitiveOption);
  if (const auto match = head.match(result); match.hasMatch())
    return result.insert(match.capturedEnd(), lines);
  if (const auto match = html.match(result); match.hasMatch())
    return result.insert(match.capturedEnd(), QStringLiteral("\n<head>%1\n</head>").arg(lines));
  return QStringLiteral("<html>\n<head>%1\n</head>\n").arg(lines) + result;
}

QString newTemplateText(const PageSetup& page) {
  // The head already holds a charset tag, so withPageSetup adds the page tags after <head>.
  return withPageSetup(QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                      "</head>\n<body>\n\n</body>\n</html>\n"),
                       page);
}

QString placeholderFor(const QString& column) {
  return QStringLiteral("{{%1.%2}}").arg(kDataSetName, column);
}

TemplateFile TemplateFile::load(const QString& path) {
  TemplateFile file;
  file.path = QDir::cleanPath(path);
  const QFileInfo info(file.path);
  // A path that does not exist keeps the default Missing state. From here on, failures to reach
  // the bytes are Unreadable, and after the read, faults of content are Invalid.
  if (!info.exists()) return file;
  file.state = State::Unreadable;
  if (!info.isFile()) {
    file.reason = QStringLiteral("Bu bir dosya değil.");
    return file;
  }
  const QString tooLarge = QStringLiteral("Dosya çok büyük (en çok 1 MB olabilir).");
  if (info.size() > kMaxTemplateBytes) {
    file.reason = tooLarge;
    return file;
  }
  QFile input(file.path);
  if (!input.open(QIODevice::ReadOnly)) {
    file.reason = input.errorString();
    return file;
  }
  // Reads one byte past the limit, so a file that grew after the size check is still refused.
  const QByteArray bytes = input.read(kMaxTemplateBytes + 1);
  file.state = State::Invalid;
  if (bytes.size() > kMaxTemplateBytes) {
    file.reason = tooLarge;
    return file;
  }
  // A stateless decoder treats the bytes as complete, and invalid sequences set hasError. NUL
  // bytes are refused as well, since valid UTF-8 may contain them. The text is then cleared, so a
  // refused file carries no partial text.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  file.text = utf8(bytes);
  if (utf8.hasError() || bytes.contains('\0')) {
    file.text.clear();
    file.reason = QStringLiteral("Dosya UTF-8 kodlu bir metin değil.");
    return file;
  }
  file.parsed = parseTemplate(file.text);
  if (!file.parsed.ok()) {
    file.reason = file.parsed.error;
    return file;
  }
  file.state = State::Loaded;
  return file;
}

QString TemplateFile::message() const {
  const QString shownPath = QDir::toNativeSeparators(path);
  // Loaded gives an empty message. Invalid falls out of the switch to the last message, which adds
  // the decode or parse reason.
  switch (state) {
    case State::Loaded:
      return {};
    case State::Missing:
      return QStringLiteral("Rapor şablonu bulunamadı:\n%1").arg(shownPath);
    case State::Unreadable:
      return QStringLiteral("Rapor şablonu okunamadı:\n%1\n%2").arg(shownPath, reason);
    case State::Invalid:
      break;
  }
  return QStringLiteral("Rapor şablonu hatalı, kullanılamıyor:\n%1\n%2").arg(shownPath, reason);
}

bool saveTemplate(const QString& path, const QString& text, QString* error) {
  QSaveFile file(path);
  // The commit that renames the temporary file into place is skipped after a short write, so the
  // old file stays as it was; errorString then gives the reason.
  if (file.open(QIODevice::WriteOnly)) {
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) == bytes.size() && file.commit()) return true;
  }
  if (error) *error = file.errorString();
  return false;
}

}  // namespace report
