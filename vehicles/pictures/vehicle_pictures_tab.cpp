/*
 * Builds the picture tab and runs it. Each non-spontaneous showing reads the vehicle's pictures
 * into qry_resimler_, and showRow puts one row in the picture box and sets the position label and
 * buttons. The add command fills the R_ target values, checks the plate and record number, scales
 * the picked file with the image tool, stores it with addPicture, then reads the rows again and
 * shows the new one. Pictures added while the editor is in its New-vehicle state are kept with the
 * record number shown at that time, so the vehicle's insert transaction can move them to its
 * assigned number.
 */
#include "vehicle_pictures_tab.h"

#include "clock.h"
#include "dialogs.h"
#include "picture_box.h"
#include "picture_texts.h"
#include "shared_values.h"
#include "tfrm_resizeimage.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace pictures {

QString R_resimyeri;
QString R_resimkayitno;
QString R_resimkodu;
QString R_aciklama;

namespace {

QString scaledFilePath() {
  // An empty PROGRAMINCALISMAYERI falls back to the folder of the executable.
  const QString folder = shared().PROGRAMINCALISMAYERI.isEmpty()
                             ? QCoreApplication::applicationDirPath()
                             : shared().PROGRAMINCALISMAYERI;
  return QDir(folder).filePath(kScaledFileName);
}

}  // namespace

VehiclePicturesTab::VehiclePicturesTab(Database& db, PictureHost host, QWidget* parent)
    : QWidget(parent), db_(db), host_(std::move(host)) {
  setObjectName(QStringLiteral("pictureTab"));
  buildControls();
}

void VehiclePicturesTab::buildControls() {
  // Tight margins: the box (510) and Image1 (313) share the editor's 843 pixels.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* left = new QVBoxLayout;
  cxDBImage1_ = new PictureBox(this);
  cxDBImage1_->setObjectName(QStringLiteral("cxDBImage1"));
  BitBtn9_ =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogOpenButton), kAddButtonText, this);
  BitBtn9_->setObjectName(QStringLiteral("BitBtn9"));
  BitBtn9_->setAutoDefault(false);
  // The buttons show only an icon and a tooltip. With autoDefault off, none of them becomes the
  // default button when it has focus.
  auto button = [this](QStyle::StandardPixmap icon, const QString& hint, const char* name) {
    auto* b = new QPushButton(style()->standardIcon(icon), QString(), this);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setAutoDefault(false);
    return b;
  };
  previous_ = button(QStyle::SP_ArrowLeft, kPreviousPicture, "previousPicture");
  next_ = button(QStyle::SP_ArrowRight, kNextPicture, "nextPicture");
  delete_ = button(QStyle::SP_TrashIcon, kDeletePicture, "deletePicture");
  delete_->setText(kDeletePicture);
  position_ = new QLabel(this);
  position_->setObjectName(QStringLiteral("picturePosition"));
  position_->setAlignment(Qt::AlignCenter);
  // The label is wide enough for "999 / 999", so it does not change width as the position moves.
  position_->setMinimumWidth(
      position_->fontMetrics().horizontalAdvance(QStringLiteral("999 / 999")));
  auto* commands = new QHBoxLayout;
  commands->addWidget(BitBtn9_);
  commands->addStretch(1);
  commands->addWidget(previous_);
  commands->addWidget(position_);
  commands->addWidget(next_);
  commands->addWidget(delete_);
  left->addWidget(cxDBImage1_);
  left->addLayout(commands);
  left->addStretch(1);
  layout->addLayout(left);

  qrDocumentsArea_ = new QWidget(this);
  qrDocumentsArea_->setObjectName(QStringLiteral("qrDocumentsArea"));
  auto* right = new QVBoxLayout(qrDocumentsArea_);
  right->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(qrDocumentsArea_, 1);

  connect(BitBtn9_, &QPushButton::clicked, this, &VehiclePicturesTab::BitBtn9Click);
  // The context menu's add entry runs the same handler as the button, so the target values are
  // cleared in both cases.
  connect(cxDBImage1_, &PictureBox::addRequested, this, &VehiclePicturesTab::BitBtn9Click);
  connect(previous_, &QPushButton::clicked, this, &VehiclePicturesTab::showPrevious);
  connect(next_, &QPushButton::clicked, this, &VehiclePicturesTab::showNext);
  connect(delete_, &QPushButton::clicked, this, &VehiclePicturesTab::deleteShownPicture);
  // Starts with no row: the label is empty and the previous, next and delete buttons are disabled.
  showRow(-1);
}

QString VehiclePicturesTab::box(const char* name) const {
  return host_.boxText(QLatin1String(name));
}

void VehiclePicturesTab::showEvent(QShowEvent* event) {
  // A window restored from the task bar is no new showing of the tab.
  if (!event->spontaneous()) TabSheet6Show();
  QWidget::showEvent(event);
}

void VehiclePicturesTab::TabSheet6Show(qulonglong showKey) {
  // Runs first, so an ended New-vehicle state's pictures are discarded before anything else reads
  // the keys.
  dropEndedNewVehiclePictures();
  qry_resimler_ = Rows();
  // Cleared before the read, so a failed read leaves no rows from the previous plate.
  currentRow_ = -1;
  // A failed read has been reported; the box then stays empty.
  if (auto rows = readPictures(db_, box("edt_plakasi"), shared().SIRKET))
    qry_resimler_ = std::move(*rows);
  int shown = qry_resimler_.isEmpty() ? -1 : 0;
  // A showKey of 0 skips the search. Otherwise the last matching row wins. For example, key 42 at
  // row 2 of 5 shows "3 / 5".
  for (int row = 0; showKey != 0 && row < qry_resimler_.size(); ++row)
    if (qry_resimler_.value(row, QStringLiteral("KAYITNO")).toULongLong() == showKey) shown = row;
  showRow(shown);
}

// For row 0 of 3, previous is disabled, next is enabled and the label reads "1 / 3". For -1, the
// box, the label and all three buttons are emptied or disabled.
void VehiclePicturesTab::showRow(int row) {
  currentRow_ = row;
  const int count = qry_resimler_.size();
  cxDBImage1_->setPictureBytes(
      row < 0 ? QByteArray() : qry_resimler_.value(row, QStringLiteral("RESIM")).toByteArray());
  position_->setText(row < 0 ? QString() : kPicturePosition.arg(row + 1).arg(count));
  previous_->setEnabled(row > 0);
  next_->setEnabled(row >= 0 && row + 1 < count);
  delete_->setEnabled(row >= 0);
}

void VehiclePicturesTab::showNext() {
  if (currentRow_ >= 0 && currentRow_ + 1 < qry_resimler_.size()) showRow(currentRow_ + 1);
}

void VehiclePicturesTab::showPrevious() {
  if (currentRow_ > 0) showRow(currentRow_ - 1);
}

void VehiclePicturesTab::deleteShownPicture() {
  if (currentRow_ < 0) return;
  const int row = currentRow_;
  if (!dialogs().question(this, kAskDeletePicture.arg(row + 1).arg(qry_resimler_.size()))) return;
  // The key is read from the row that was shown when the question was answered.
  const qulonglong key = qry_resimler_.value(row, QStringLiteral("KAYITNO")).toULongLong();
  switch (deletePicture(db_, key, shared().SIRKET)) {
    case PictureRemoval::Removed:
      // A deleted picture is removed from the new-vehicle keys, so the vehicle's insert never
      // tries to move it.
      newVehiclePictures_.removeIf([key](const AddedPicture& added) { return added.key == key; });
      break;
    case PictureRemoval::NotFound:
      // The rows are still read again below, so the vanished picture leaves the list.
      dialogs().message(this, kPictureGone);
      break;
    case PictureRemoval::Failed:
      return;  // reported; the picture stays on screen
  }
  // The picture that took its place, or the last one when it was the last.
  TabSheet6Show();
  // TabSheet6Show has shown row 0; this clamps to the old position. For example, deleting row 2 of
  // 3 leaves 2 rows and shows row 1 ("2 / 2").
  if (!qry_resimler_.isEmpty()) showRow(std::min(row, int(qry_resimler_.size()) - 1));
}

void VehiclePicturesTab::BitBtn9Click() {
  // The guard clears the four target values on every return from addPicture, including the early
  // ones.
  const auto emptyTarget = qScopeGuard([] {
    R_resimyeri.clear();
    R_resimkayitno.clear();
    R_resimkodu.clear();
    R_aciklama.clear();
  });
  addPicture();
}

void VehiclePicturesTab::addPicture() {
  dropEndedNewVehiclePictures();
  R_resimyeri = kVehiclePlace;
  // The record number and plate are taken at the start of the command. Later edits in the editor
  // do not change this add.
  R_resimkayitno = box("edt_kayitno");
  R_resimkodu = box("edt_plakasi");
  R_aciklama = box("EDT_ARACCINSI");
  if (R_resimkodu.isEmpty()) {
    dialogs().message(this, kNoPlate);
    return;
  }
  // A null double, so RESIMKAYITNO is written as NULL when no record number is shown.
  QVariant vehicleNumber(QMetaType::fromType<double>());  // no record number: NULL
  if (!R_resimkayitno.isEmpty()) {
    bool isNumber = false;
    // Accepts decimal text such as "12.5". Non-numeric or non-finite text is rejected before the
    // file dialog opens.
    const double number = R_resimkayitno.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(number)) {
      dialogs().message(this, kBadRecordNumber.arg(R_resimkayitno));
      return;
    }
    vehicleNumber = number;
  }

  const QString file = dialogs().openFileName(this, kFileDialogTitle, QString(), kFileTypes);
  if (file.isEmpty()) return;
  // Before any statement: a file that cannot be read or decoded changes nothing.
  const QByteArray bytes = scaledPicture(file);
  // An empty result comes either from cancel, which is silent, or from a failure that
  // scaledPicture has already reported.
  if (bytes.isEmpty()) return;

  const NewPicture picture{
      shared().SIRKET, R_resimyeri, vehicleNumber, R_resimkodu, pictureDescription(host_.boxText),
      shared().user,   today(),     bytes};
  const TransactionOutcome outcome = pictures::addPicture(db_, picture);
  // A row whose commit went unanswered may exist: it is treated like a stored one.
  const QList<qulonglong> keys = outcome.committed ? outcome.writtenKeys
                                 : outcome.failure && outcome.failure->outcomeUnknown
                                     ? outcome.failure->writtenKeys
                                     : QList<qulonglong>();
  // Keys are kept only in the New-vehicle state, tagged with the predicted number, so
  // dropEndedNewVehiclePictures can match them later.
  if (host_.isNewVehicle())
    for (qulonglong key : keys) newVehiclePictures_.append({key, R_resimkayitno});
  // After a failed or unknown commit, nothing is read again and the tab keeps what it showed.
  if (outcome.committed) TabSheet6Show(keys.value(0));
}

QByteArray VehiclePicturesTab::scaledPicture(const QString& file) {
  // The image tool, driven without being shown. Its result is taken from memory: resim.JPG is
  // written for whoever uses it, but another copy of the program may overwrite it at any time.
  Tfrm_ResizeImage frm_ResizeImage(this);
  frm_ResizeImage.InputFileEdit->setText(file);
  // The target size is the picture box's current pixel size, not the fixed 510 × 300.
  frm_ResizeImage.WidthEdit->setText(QString::number(cxDBImage1_->width()));
  frm_ResizeImage.HeightEdit->setText(QString::number(cxDBImage1_->height()));
  frm_ResizeImage.OutputFileEdit->setText(scaledFilePath());
  // Selects the combo item whose index equals the encoder's integer value.
  frm_ResizeImage.EncoderTypeComboBox->setCurrentIndex(int(encoderForFileName(file)));
  // Cut to the box's proportions rather than squeezed into them.
  frm_ResizeImage.setFit(PictureFit::CentreCrop);
  try {
    // İptal while it works: nothing is stored and the tab stays as it was.
    if (!frm_ResizeImage.ProcessButtonClick()) return {};
  } catch (const ResizeImageError& error) {
    dialogs().error(this, error.message());
    return {};
  }
  if (frm_ResizeImage.OutputBytes().isEmpty())
    dialogs().error(this, kNothingScaled.arg(QDir::toNativeSeparators(file)));
  return frm_ResizeImage.OutputBytes();
}

QList<qulonglong> VehiclePicturesTab::newVehiclePictureKeys() const {
  QList<qulonglong> keys;
  for (const AddedPicture& added : newVehiclePictures_) keys << added.key;
  return keys;
}

// The keys are not cleared here, because the surrounding transaction may still be rolled back.
bool VehiclePicturesTab::moveNewVehiclePictures(Transaction& t, qlonglong assignedNumber) {
  return movePicturesToVehicle(t, newVehiclePictureKeys(), qulonglong(assignedNumber),
                               shared().SIRKET);
}

void VehiclePicturesTab::forgetNewVehiclePictures() { newVehiclePictures_.clear(); }

// Pictures of a New-vehicle state that has visibly ended (the editor left the state, or shows
// another predicted number) are never moved to a later vehicle.
void VehiclePicturesTab::dropEndedNewVehiclePictures() {
  if (!host_.isNewVehicle()) {
    newVehiclePictures_.clear();
    return;
  }
  // For example, pictures added while edt_kayitno showed "17" are dropped once it shows "18".
  const QString shownNumber = box("edt_kayitno");
  newVehiclePictures_.removeIf(
      [&](const AddedPicture& added) { return added.predictedNumber != shownNumber; });
}

}  // namespace pictures
