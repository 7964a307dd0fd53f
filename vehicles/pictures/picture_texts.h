#pragma once

// The picture tab's fixed texts, sizes and column widths.

#include <QSize>
#include <QString>

namespace pictures {

// RESIMYERI of a vehicle's pictures, the only place the program uses.
inline const QString kVehiclePlace = QStringLiteral("ARAC");

inline const QString kAddButtonText = QStringLiteral("Arac Resimini Ekle");
inline const QString kTabTitle = QStringLiteral("Resim");

inline const QString kFileDialogTitle = QStringLiteral("Resim dosyası seçiniz...");
// The first entry, all picture types together, is the one preselected.
inline const QString kFileTypes = QStringLiteral(
    "Tüm resimler (*.gif *.jpg *.jpeg *.png *.bmp *.tif *.tiff *.ico *.emf *.wmf);;"
    "GIF Image (*.gif);;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg);;"
    "Portable Network Graphics (*.png);;Bitmaps (*.bmp);;TIFF Images (*.tif);;"
    "TIFF Images (*.tiff);;Icons (*.ico);;Enhanced Metafiles (*.emf);;Metafiles (*.wmf)");

// The last scaled picture, in the program folder; written for whoever uses it, never read.
inline const QString kScaledFileName = QStringLiteral("resim.JPG");

// The picture code (RESIMKODU) is required: without a plate a picture could never be found.
inline const QString kNoPlate =
    QStringLiteral("Plaka Boş Olamaz. Resim Eklemek İçin Önce Aracın Plakasını Giriniz.");
inline const QString kBadRecordNumber = QStringLiteral("Kayıt Numarası Geçersiz: %1");
inline const QString kNothingScaled = QStringLiteral("Resim dönüştürülemedi:\n%1");

// Moving through the vehicle's pictures (newest first) and deleting the one shown.
inline const QString kPreviousPicture = QStringLiteral("Önceki Resim");
inline const QString kNextPicture = QStringLiteral("Sonraki Resim");
inline const QString kDeletePicture = QStringLiteral("Resmi Sil");
inline const QString kPicturePosition = QStringLiteral("%1 / %2");  // shown, of how many
inline const QString kAskDeletePicture =
    QStringLiteral("Ekrandaki Resmi Silmek İstiyormusunuz ? (%1 / %2)");
inline const QString kPictureGone = QStringLiteral(
    "Silinecek Resim Bulunamadı. Resim Daha Önce Silinmiş Olabilir; Hiçbir Şey Silinmedi.");

// The picture box's context menu.
inline const QString kCopy = QStringLiteral("Kopyala");
inline const QString kSaveAs = QStringLiteral("Farklı Kaydet...");
inline const QString kAddFromMenu = QStringLiteral("Resim Ekle...");
inline const QString kSaveAsTitle = QStringLiteral("Resmi Farklı Kaydet");
inline const QString kNotShowable = QStringLiteral("Resim gösterilemiyor");

inline constexpr QSize kPictureBoxSize(510, 300);

// Text widths the program declares for RESIMLER; longer texts are cut to them.
inline constexpr int kCodeWidth = 20;  // SIRKETKODU, RESIMYERI, RESIMKODU
inline constexpr int kDescriptionWidth = 50;
inline constexpr int kUserWidth = 10;

}  // namespace pictures
