#pragma once

#include "resize_image.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

// What the waiting box says while a picture is decoded, scaled and encoded.
inline const QString kPreparingPicture = QStringLiteral("Resim hazırlanıyor…");

// Scales one picture file to a given size and writes it in one of four formats. The vehicle
// editor fills the fields and calls ProcessButtonClick without showing the window.
class Tfrm_ResizeImage : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_ResizeImage(QWidget* parent = nullptr);

  // Converts what the fields say and closes the window. A width or height that is not a whole
  // number closes it with nothing written. A failed conversion throws ResizeImageError and leaves
  // the window open; the button shows that error in a message box instead. The conversion runs
  // off the window's thread; İptal of its wait leaves the window open with nothing written and
  // returns false.
  bool ProcessButtonClick();
  // The user's own choice of format gives the output file that format's extension.
  void EncoderTypeComboBoxChange();

  // The window's own conversion stretches; the vehicle editor asks for a centre crop.
  void setFit(PictureFit fit) { fit_ = fit; }

  // The bytes that the last ProcessButtonClick wrote; empty when it wrote nothing.
  const QByteArray& OutputBytes() const { return outputBytes_; }

  QLineEdit* InputFileEdit = nullptr;
  QLineEdit* OutputFileEdit = nullptr;
  QLineEdit* WidthEdit = nullptr;
  QLineEdit* HeightEdit = nullptr;
  QComboBox* EncoderTypeComboBox = nullptr;
  QComboBox* InterpolationModeComboBox = nullptr;
  QPushButton* ProcessButton = nullptr;

 private:
  void buildControls();

  QByteArray outputBytes_;
  PictureFit fit_ = PictureFit::Stretch;
};
