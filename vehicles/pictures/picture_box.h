#pragma once

#include <QByteArray>
#include <QFrame>
#include <QImage>

class QAction;

// Shows a stored picture from its bytes, whatever their format (BMP, GIF, PNG or JPEG, told by
// content), scaled to fit without distortion. Its context menu copies the picture, saves its
// bytes to a file, or asks for a new picture through the tab's add command; nothing changes the
// stored picture behind the database's back.
class PictureBox : public QFrame {
  Q_OBJECT
 public:
  explicit PictureBox(QWidget* parent = nullptr);

  // Shows these bytes; empty bytes clear the box.
  void setPictureBytes(const QByteArray& bytes);
  const QByteArray& pictureBytes() const { return bytes_; }
  // The decoded picture; null when there is none or the bytes are no picture.
  const QImage& picture() const { return picture_; }
  // The format the content was recognised as ("jpeg", "png", "gif", "bmp"), or empty.
  const QByteArray& pictureFormat() const { return format_; }

  QAction* copyAction() const { return copy_; }
  QAction* saveAsAction() const { return saveAs_; }
  QAction* addPictureAction() const { return add_; }

 public Q_SLOTS:
  void copyPicture();
  // Writes the stored bytes unchanged to a file the user picks; a file is replaced only by a
  // complete one.
  void savePictureAs();

 Q_SIGNALS:
  void addRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QByteArray bytes_;
  QByteArray format_;
  QImage picture_;
  QAction* copy_;
  QAction* saveAs_;
  QAction* add_;
};
