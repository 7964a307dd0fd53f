/*
 * Builds the resize window and runs one conversion per ProcessButtonClick. The size fields are
 * parsed, and the field values are copied into a job that decodes, scales and encodes on another
 * thread while a waiting box shows. The job's bytes or error text come back to the window's
 * thread. There a failure is thrown as ResizeImageError, while success writes the output file and
 * keeps its bytes for OutputBytes. Choosing an encoder by hand changes the output file's
 * extension.
 */
#include "tfrm_resizeimage.h"

#include "background_work.h"
#include "dialogs.h"
#include "resize_image.h"
#include "waiting.h"
#include "window_placement.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

namespace {

QLabel* boldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// The path with the file name's extension (from its last dot) replaced, or appended.
QString withExtension(const QString& path, const QString& extension) {
  // The file name starts after the last slash or backslash; a dot before that belongs to a folder
  // and is not an extension.
  const qsizetype nameStart = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1;
  const qsizetype dot = path.lastIndexOf(u'.');
  // For "a/b.png" and ".jpg" this gives "a/b.jpg"; for "v1.2/out" the dot lies in the folder, so
  // ".jpg" is appended, giving "v1.2/out.jpg".
  return (dot >= nameStart ? path.left(dot) : path) + extension;
}

// The conversion's outcome, handed from its thread to the window's.
struct Converted {
  QByteArray bytes;
  QString error;  // set when the conversion failed
};

}  // namespace

// Only a title and a close button, with no minimise or maximise buttons.
Tfrm_ResizeImage::Tfrm_ResizeImage(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frm_ResizeImage"));
  setWindowTitle(QStringLiteral(".:: Resize İmage ::."));
  buildControls();
  resize(420, sizeHint().height());
  centreOnScreen(this);
}

void Tfrm_ResizeImage::buildControls() {
  auto* layout = new QVBoxLayout(this);
  const auto field = [&](const QString& label, QWidget* control, const char* name, bool stretches) {
    control->setObjectName(QLatin1String(name));
    layout->addWidget(boldLabel(label, this));
    if (stretches)
      layout->addWidget(control);
    else
      layout->addWidget(control, 0, Qt::AlignLeft);
    layout->addSpacing(4);
  };
  // Returns the control so it can be passed straight into field.
  const auto narrow = [](QWidget* control, int width) {
    control->setFixedWidth(width);
    return control;
  };

  InputFileEdit = new QLineEdit(QStringLiteral("InputImage.jpg"), this);
  OutputFileEdit = new QLineEdit(QStringLiteral("OutputImage.png"), this);
  WidthEdit = new QLineEdit(QStringLiteral("250"), this);
  HeightEdit = new QLineEdit(QStringLiteral("250"), this);
  EncoderTypeComboBox = new QComboBox(this);
  for (const EncoderInfo& encoder : EncoderFormat)
    EncoderTypeComboBox->addItem(QLatin1String(encoder.name));
  InterpolationModeComboBox = new QComboBox(this);
  InterpolationModeComboBox->addItems({QStringLiteral("Nearest neighbour"),
                                       QStringLiteral("Linear"), QStringLiteral("Cubic"),
                                       QStringLiteral("Fant")});
  // Both boxes start with nothing chosen, so their index is -1 until the user or the caller picks
  // an entry.
  EncoderTypeComboBox->setCurrentIndex(-1);
  InterpolationModeComboBox->setCurrentIndex(-1);

  field(QStringLiteral("Input image file:"), InputFileEdit, "InputFileEdit", true);
  field(QStringLiteral("Output image file:"), OutputFileEdit, "OutputFileEdit", true);
  field(QStringLiteral("New width:"), narrow(WidthEdit, 100), "WidthEdit", false);
  field(QStringLiteral("New height:"), narrow(HeightEdit, 100), "HeightEdit", false);
  field(QStringLiteral("Encoder type:"), narrow(EncoderTypeComboBox, 140), "EncoderTypeComboBox",
        false);
  field(QStringLiteral("Interpolation mode:"), InterpolationModeComboBox,
        "InterpolationModeComboBox", true);
  layout->addStretch(1);

  ProcessButton = new QPushButton(QStringLiteral("Resize and convert"), this);
  ProcessButton->setObjectName(QStringLiteral("ProcessButton"));
  layout->addWidget(ProcessButton);

  // Exceptions must not cross Qt's event loop: the button reports a failure itself.
  connect(ProcessButton, &QPushButton::clicked, this, [this] {
    try {
      ProcessButtonClick();
    } catch (const ResizeImageError& error) {
      dialogs().error(this, error.message());
    }
  });
  // Only the user's choice: an encoder selected from code leaves the output name alone.
  connect(EncoderTypeComboBox, &QComboBox::activated, this,
          &Tfrm_ResizeImage::EncoderTypeComboBoxChange);
}

bool Tfrm_ResizeImage::ProcessButtonClick() {
  // Cleared first, so any return or throw below leaves OutputBytes empty unless this run wrote a
  // file.
  outputBytes_.clear();
  bool widthIsNumber = false, heightIsNumber = false;
  const qint64 width = WidthEdit->text().toLongLong(&widthIsNumber);
  const qint64 height = HeightEdit->text().toLongLong(&heightIsNumber);
  // A field that is not a whole number skips the conversion but still closes the window and
  // returns true.
  if (widthIsNumber && heightIsNumber) {
    // The target size is checked before any work starts.
    checkTargetSize(width, height);
    // Decoding a large picture takes seconds: the work gets copies of the fields, never them.
    const QString source = InputFileEdit->text();
    const TEncoderType encoder = encoderTypeFromIndex(EncoderTypeComboBox->currentIndex());
    const auto mode = interpolationModeFromIndex(InterpolationModeComboBox->currentIndex());
    // Driven without being shown, the tool waits over the window that drives it.
    QWidget* over = isVisible() ? this : parentWidget();
    // A decode given up on runs on; the program's end waits for it.
    WaitResult<Converted> converted = waitFor<Converted>(
        over, kPreparingPicture,
        [running = BackgroundWork::start(), source, width, height, encoder, mode, fit = fit_] {
          // The job owns copies of every input and the BackgroundWork handle, which it holds as
          // long as it lives. Errors are caught here and carried back as text because the job runs
          // on another thread.
          Converted result;
          try {
            result.bytes =
                ResizeImageToBytes(source, quint32(width), quint32(height), encoder, mode, fit);
          } catch (const ResizeImageError& error) {
            result.error = error.message();
          } catch (const std::exception&) {
            // Any other standard exception becomes a generic message naming the source file.
            result.error = QStringLiteral("Resim dönüştürülemedi:\n%1").arg(source);
          }
          return result;
        });
    // A cancelled wait returns before anything is written; outputBytes_ stays empty and the window
    // stays open.
    if (converted.cancelled()) return false;
    // Rethrown on the window's thread, where the button's handler shows it in a message box.
    if (!converted.value->error.isEmpty()) throw ResizeImageError(converted.value->error);
    writeFileAtomically(OutputFileEdit->text(), converted.value->bytes);
    // outputBytes_ takes the bytes only after the write has returned.
    outputBytes_ = std::move(converted.value->bytes);
  }
  close();
  return true;
}

void Tfrm_ResizeImage::EncoderTypeComboBoxChange() {
  const int index = EncoderTypeComboBox->currentIndex();
  // Guards the -1 of no choice and any index past the encoder table.
  if (index < 0 || index >= int(EncoderFormat.size())) return;
  OutputFileEdit->setText(
      withExtension(OutputFileEdit->text(), QLatin1String(EncoderFormat[size_t(index)].extension)));
}
