// The record editor's "Resim" tab and documents: the vehicle's pictures on the left, the QR
// code of the vehicle page with the label's commands on the right, the sales contract in the
// button strip.
#include "editor_texts.h"
#include "field_widgets.h"
#include "tfrm_arackayit.h"
#include "vehicle_documents.h"
#include "vehicle_pictures_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace arackayit;

void Tfrm_arackayit::buildResimTab() {
  pictures::PictureHost host{[this](const QString& box) {
                               return box == QLatin1String("edt_kayitno") ? edt_kayitno_->text()
                                                                          : form_->text(box);
                             },
                             [this] { return headerText() == kNewVehicle; }};
  picturesTab_ = new pictures::VehiclePicturesTab(db_, host, resimPage());
  // The picture box and the QR code side by side fill the window's width exactly.
  resimPage()->layout()->setContentsMargins(0, 0, 0, 0);
  picturesTab_->layout()->setContentsMargins(0, 2, 0, 0);
  resimPage()->layout()->addWidget(picturesTab_);
  // Pictures added to a new vehicle move to the number its insert receives.
  addInsertStep([tab = picturesTab_](Transaction& t, qlonglong assigned) {
    return tab->moveNewVehiclePictures(t, assigned);
  });

  documents_ = new VehicleDocuments(db_, this);
  QWidget* area = picturesTab_->qrDocumentsArea();
  Image1_ = VehicleDocuments::createImage1(area);
  area->layout()->addWidget(Image1_);
  auto* commands = new QHBoxLayout;
  const auto add = [&](const char* name, const QString& text, void (Tfrm_arackayit::*handler)()) {
    auto* button = new QPushButton(text, area);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, handler);
    commands->addWidget(button);
  };
  add("BitBtn3", QStringLiteral("Barkod Oluştur"), &Tfrm_arackayit::BitBtn3Click);
  add("BitBtn2", QStringLiteral("Yazdır"), &Tfrm_arackayit::BitBtn2Click);
  add("BitBtn1", QStringLiteral("Rapor Dizaynı"), &Tfrm_arackayit::BitBtn1Click);
  static_cast<QBoxLayout*>(area->layout())->addLayout(commands);
  static_cast<QBoxLayout*>(area->layout())->addStretch(1);
}

void Tfrm_arackayit::BitBtn1Click() {
  documents_->openReportDesigner(VehicleDocuments::rowOf(qry_arac_));
}

void Tfrm_arackayit::BitBtn2Click() { documents_->printLabel(VehicleDocuments::rowOf(qry_arac_)); }

void Tfrm_arackayit::BitBtn3Click() { documents_->makeQrCode(edt_kayitno_->text(), Image1_); }

void Tfrm_arackayit::BitBtn5Click() {
  documents_->printContract(VehicleDocuments::rowOf(qry_arac_));
}
