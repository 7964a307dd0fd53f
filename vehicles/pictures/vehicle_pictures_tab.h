#pragma once

#include "database.h"
#include "picture_store.h"

#include <QList>
#include <QWidget>
#include <functional>

class PictureBox;
class QLabel;
class QPushButton;
class QShowEvent;

namespace pictures {

// The target of the picture being added: place, record number, plate and vehicle kind. Set when
// the add command starts, emptied when it ends.
extern QString R_resimyeri;
extern QString R_resimkayitno;
extern QString R_resimkodu;
extern QString R_aciklama;

// What the tab needs of the record editor. The editor wires it in one place, for example:
//
//   pictures::PictureHost host{
//       [this](const QString& box) {
//         return box == QLatin1String("edt_kayitno") ? edt_kayitno().text() : form().text(box);
//       },
//       [this] { return headerText() == arackayit::kNewVehicle; }};
//   auto* tab = new pictures::VehiclePicturesTab(db_, host, resimPage());
//   resimPage()->layout()->addWidget(tab);   // or give resimPage() a layout holding it
//   addInsertStep([tab](Transaction& t, qlonglong assigned) {
//     return tab->moveNewVehiclePictures(t, assigned);
//   });
//
// and calls tab->forgetNewVehiclePictures() when the New-vehicle state ends: after the new
// vehicle's insert was committed (or its outcome is unknown), on cancel and on the new-vehicle
// command.
struct PictureHost {
  // The text of a box by its control name. The tab reads "edt_plakasi" (the picture code),
  // "edt_kayitno" (the record number, plain decimal text or empty), "EDT_ARACCINSI" and the
  // boxes of kDescriptionBoxes.
  BoxText boxText;
  // Whether the editor is in its New-vehicle state ("YENİ ARAC KAYDI"): the record number it
  // shows is then only a prediction.
  std::function<bool()> isNewVehicle;
};

// The record editor's "Resim" tab: the vehicle's pictures in the picture box (cxDBImage1,
// 510 × 300), newest first, with the "Arac Resimini Ekle" button (BitBtn9), the previous and next
// buttons, the position and the delete button below it on the left; the right half
// (qrDocumentsArea) is left to the QR code picture Image1 (313 × 298) and the document buttons.
// The pictures are read again each time the tab is shown.
class VehiclePicturesTab : public QWidget {
  Q_OBJECT
 public:
  VehiclePicturesTab(Database& db, PictureHost host, QWidget* parent = nullptr);

  PictureBox* cxDBImage1() const { return cxDBImage1_; }
  QPushButton* BitBtn9() const { return BitBtn9_; }
  QPushButton* previousButton() const { return previous_; }
  QPushButton* nextButton() const { return next_; }
  QPushButton* deleteButton() const { return delete_; }
  QLabel* positionLabel() const { return position_; }
  // The right half of the tab, with an empty vertical layout, for Image1 and the documents.
  QWidget* qrDocumentsArea() const { return qrDocumentsArea_; }
  // The pictures read last (qry_resimler) and the row the picture box shows (-1: none).
  const Rows& qry_resimler() const { return qry_resimler_; }
  int currentRow() const { return currentRow_; }

  // Reads the pictures of the plate the plate box shows, of place "ARAC" and the member's
  // company; the box shows the first row the server returns, or `showKey` when it is among them.
  void TabSheet6Show(qulonglong showKey = 0);
  // Adds one picture from a file the user picks, cut to the picture box's proportions around its
  // centre and scaled to its size.
  void BitBtn9Click();
  // The older and the newer picture of the ones read.
  void showNext();
  void showPrevious();
  // Deletes the picture shown after a question, then shows the one that took its place.
  void deleteShownPicture();

  // The pictures this tab stored during the current New-vehicle state, under the predicted
  // record number.
  QList<qulonglong> newVehiclePictureKeys() const;
  // For the transaction that inserts the new vehicle: moves those pictures to the number the
  // database gave it. The keys are kept until forgetNewVehiclePictures(), since the transaction
  // may still be rolled back.
  bool moveNewVehiclePictures(Transaction& t, qlonglong assignedNumber);
  // The New-vehicle state has ended: its pictures stay where they are.
  void forgetNewVehiclePictures();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct AddedPicture {
    qulonglong key;
    QString predictedNumber;  // the record number shown when it was added
  };

  void buildControls();
  void showRow(int row);
  QString box(const char* name) const;
  void dropEndedNewVehiclePictures();
  QByteArray scaledPicture(const QString& file);
  void addPicture();

  Database& db_;
  PictureHost host_;
  PictureBox* cxDBImage1_ = nullptr;
  QPushButton* BitBtn9_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* delete_ = nullptr;
  QLabel* position_ = nullptr;
  QWidget* qrDocumentsArea_ = nullptr;
  Rows qry_resimler_;
  int currentRow_ = -1;
  QList<AddedPicture> newVehiclePictures_;
};

}  // namespace pictures
