/*
 * Turns stored picture bytes into an image by their content, and paints that image in a fixed-size
 * frame, scaled to fit and centred. setPictureBytes keeps three things together: the raw bytes,
 * the decoded image and the detected format name. It also enables the context-menu actions from
 * them. savePictureAs writes the raw bytes unchanged and takes its suggested extension and filter
 * from the detected format. Bytes that fail to decode, or exceed the size bound, stay stored and
 * can still be saved, but they paint as a text instead of a picture.
 */
#include "picture_box.h"

#include "dialogs.h"
#include "picture_texts.h"
#include "resize_image.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>

namespace {

struct FormatInfo {
  const char* format;  // as QImageReader names it
  const char* extension;
  const char* fileType;  // the save dialog's entry
};

// A detected format outside these four entries finds no match, so saving falls back to a "dat"
// name with no filter.
constexpr FormatInfo kFormats[] = {
    {"jpeg", "jpg", "JPEG Image File (*.jpg)"},
    {"png", "png", "Portable Network Graphics (*.png)"},
    {"gif", "gif", "GIF Image (*.gif)"},
    {"bmp", "bmp", "Bitmaps (*.bmp)"},
};

// Matches the reader's lower-case format name; returns null for any other name, including the
// empty one left by a failed decode.
const FormatInfo* formatInfo(const QByteArray& format) {
  for (const FormatInfo& info : kFormats)
    if (format == info.format) return &info;
  return nullptr;
}

// Decodes by content. Stored pictures may come from any client: their announced size is checked
// before any pixel is decoded.
QImage decode(const QByteArray& bytes, QByteArray* format) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // Decoded whole: the same bound as for the formats the image tool decodes whole.
  reader.setAllocationLimit(kMaxWholeDecodeAllocationMb);
  // Read from the header only; when it is invalid the pixel check is skipped and only the
  // allocation limit bounds the decode.
  const QSize size = reader.size();
  // Widened to 64 bits so that, for example, 50000 × 50000 = 2,500,000,000 pixels cannot overflow
  // int before the comparison.
  if (size.isValid() && qint64(size.width()) * size.height() > kMaxWholeDecodePixels) return {};
  const QByteArray detected = reader.format();  // before reading moves the device
  QImage image;
  // On failure `format` is left untouched, so the caller must have cleared it beforehand.
  if (!reader.read(&image)) return {};
  *format = detected;
  return image;
}

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setFixedSize(pictures::kPictureBoxSize);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  copy_ = new QAction(pictures::kCopy, this);
  saveAs_ = new QAction(pictures::kSaveAs, this);
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  add_ = new QAction(pictures::kAddFromMenu, this);
  QWidget::addActions({copy_, saveAs_, separator, add_});
  connect(copy_, &QAction::triggered, this, &PictureBox::copyPicture);
  connect(saveAs_, &QAction::triggered, this, &PictureBox::savePictureAs);
  connect(add_, &QAction::triggered, this, &PictureBox::addRequested);
  // Starts empty: a null picture and empty bytes disable both copy and save.
  setPictureBytes({});
}

void PictureBox::setPictureBytes(const QByteArray& bytes) {
  bytes_ = bytes;
  // Cleared first so that a failed decode leaves no format from the previous picture.
  format_.clear();
  picture_ = bytes.isEmpty() ? QImage() : decode(bytes, &format_);
  copy_->setEnabled(!picture_.isNull());
  // Tied to the bytes rather than the image, so bytes that do not decode can still be saved as
  // they are.
  saveAs_->setEnabled(!bytes_.isEmpty());
  update();
}

void PictureBox::copyPicture() {
  if (!picture_.isNull()) QGuiApplication::clipboard()->setImage(picture_);
}

void PictureBox::savePictureAs() {
  if (bytes_.isEmpty()) return;
  const FormatInfo* info = formatInfo(format_);
  // For example, a detected "png" suggests "resim.png", and an unknown format suggests
  // "resim.dat".
  const QString suggested =
      QStringLiteral("resim.") + QLatin1String(info ? info->extension : "dat");
  const QString filter = info ? QLatin1String(info->fileType) : QString();
  const QString path = dialogs().saveFileName(this, pictures::kSaveAsTitle, suggested, filter);
  if (path.isEmpty()) return;
  // Only a ResizeImageError is shown to the user; any other exception propagates to the caller.
  try {
    writeFileAtomically(path, bytes_);
  } catch (const ResizeImageError& error) {
    dialogs().error(this, error.message());
  }
}

void PictureBox::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(contentsRect(), Qt::white);
  if (!picture_.isNull()) {
    // For example, an 800×600 picture in 200×200 contents becomes 200×150, centred with 25-pixel
    // white bands above and below.
    const QSize fitted = picture_.size().scaled(contentsRect().size(), Qt::KeepAspectRatio);
    QRect target(QPoint(), fitted);
    target.moveCenter(contentsRect().center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
  } else if (!bytes_.isEmpty()) {
    painter.drawText(contentsRect(), Qt::AlignCenter, pictures::kNotShowable);
  }
  // Ended before the base class paints the frame, so two painters are never active on the widget
  // at once and the frame lands on top of the picture.
  painter.end();
  QFrame::paintEvent(event);
}
