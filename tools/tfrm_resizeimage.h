#pragma once

#include <QByteArray>
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

// Scales one picture file to a given size and writes it in one of four formats. The vehicle
// editor fills the fields and calls ProcessButtonClick without showing the window.
class Tfrm_ResizeImage : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_ResizeImage(QWidget* parent = nullptr);

  // Converts what the fields say and closes the window. A width or height that is not a whole
  // number closes it with nothing written. A failed conversion throws ResizeImageError and leaves
  // the window open; the button shows that error in a message box instead.
  void ProcessButtonClick();
  // The user's own choice of format gives the output file that format's extension.
  void EncoderTypeComboBoxChange();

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
};
