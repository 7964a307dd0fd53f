#pragma once

// The record editor's states as its header shows them, its save modes, colours and the texts
// of its questions and messages.

#include <QColor>
#include <QString>

namespace arackayit {

// Header texts: the window's state.
inline const QString kLocked = QStringLiteral("KAYIT KİLİTLİ");
inline const QString kNewVehicle = QStringLiteral("YENİ ARAC KAYDI");
inline const QString kEditing = QStringLiteral("KAYIT DÜZENLE");

// Save modes (KAYITISLEMTURU): the next save inserts, updates, or does nothing.
inline const QString kModeNew = QStringLiteral("YENİ");
inline const QString kModeExisting = QStringLiteral("ESKİ");

// Header backgrounds: on opening, after the change command, after a deletion.
inline const QColor kOpenedColour(255, 0, 0);
inline const QColor kEditingColour(0, 128, 0);
inline const QColor kDeletedColour(0, 0, 0);
// The focused box and the others.
inline const QColor kFocusColour(0, 255, 255);
inline const QColor kBoxColour(255, 255, 255);
// A box that cannot be typed in (locked, and the record number).
inline const QColor kLockedBoxColour(238, 238, 238);

inline const QString kSaveLocked = QStringLiteral("Kayıt Kilitli. Önce Değiştir Tuşuna Basınız...");
inline const QString kAskSave = QStringLiteral("Bu Araç Bilgilerini Kaydetmek İstiyormusunuz ? ");
inline const QString kEmptyPlate = QStringLiteral("Plaka Boş Olamaz.");
// %1: the record number of the member's other vehicle with the same plate.
inline const QString kAskSamePlate = QStringLiteral(
    "Bu plaka ile kayıtlı başka araç var (Kayıt No: %1). Yine de kaydetmek istiyor musunuz ?");
inline const QString kAskDeleteParts[] = {QStringLiteral("Plakası:"), QStringLiteral(" olan "),
                                          QStringLiteral(" Kayıt Nolu  Arac Bilgilerini Silmek "
                                                         "İstiyormusunuz ? ")};
inline const QString kOtherRowLoaded = QStringLiteral(
    "Ekrandaki Kayıt ile Tablodaki kayıt aynı değil. Tabloya cift tıklayarak bilgileri üst "
    "ekrana getiriniz.");
// A stored vehicle whose load failed, was stopped or found nothing is never changed or saved:
// its boxes would be saved over the vehicle.
inline const QString kVehicleNotLoaded = QStringLiteral(
    "Araç Bilgileri Okunamadı. Araç Okunmadan Değiştirilemez ve Kaydedilemez; Lütfen Tekrar "
    "Deneyin.");
inline const QString kVehicleMissing =
    QStringLiteral("Kayıt Bulunamadı. Araç Silinmiş Olabilir; Değiştirilemez.");
inline const QString kLeaveEditing =
    QStringLiteral("Değiştirme İşlemini Kaydetmeden Çıkıyorsunuz. Onaylıyor musunuz ? ");
inline const QString kLeaveNew =
    QStringLiteral("Yeni Kayıt İşlemini Kaydetmeden Çıkıyorsunuz. Onaylıyor musunuz ? ");
inline const QString kHeaderHint =
    QStringLiteral("Kilitli Faturada  Değişiklik Yapmak İiçin Değiştir'e Basınız.");

// Messages of our own, for failures the editor no longer lets pass in silence.
inline const QString kUpdateFoundNothing = QStringLiteral(
    "Güncellenecek Kayıt Bulunamadı. Araç Silinmiş Olabilir; Değişiklikler Kaydedilmedi.");
inline const QString kDeleteFoundNothing = QStringLiteral(
    "Silinecek Kayıt Bulunamadı. Araç Daha Önce Silinmiş Olabilir; Hiçbir Şey Silinmedi.");
inline const QString kNoNextNumber = QStringLiteral("Yeni Kayıt Numarası Alınamadı.");

}  // namespace arackayit
