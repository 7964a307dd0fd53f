// The record editor's commands and its three states: opening, new, save, change, cancel and
// delete, with the load, insert and update they run.
#include "changed_meanwhile.h"
#include "clock.h"
#include "dialogs.h"
#include "editor_texts.h"
#include "field_widgets.h"
#include "plate_check.h"
#include "shared_values.h"
#include "tfrm_arackayit.h"
#include "vehicle_documents.h"
#include "vehicle_history_window.h"
#include "vehicle_pictures_tab.h"

#include <QPushButton>

using namespace arackayit;

namespace {

// A record number as the boxes hold it; nothing for a text that is none.
std::optional<qlonglong> recordNumber(const QString& text) {
  bool ok = false;
  const qlonglong number = text.toLongLong(&ok);
  return ok && number > 0 ? std::optional(number) : std::nullopt;
}

// The earlier save's commit may still land: saving now could store the vehicle twice.
const QString kEarlierSaveUnsettled = QStringLiteral(
    "Önceki kaydın sonucu henüz bilinmiyor: kaydın gönderildiği veritabanı sunucusuna "
    "ulaşılamadı. Araç iki kez kaydedilmesin diye yeniden kaydedilmedi; lütfen biraz sonra "
    "tekrar kaydedin.");

// The same for an update whose reply was lost.
const QString kEarlierUpdateUnsettled = QStringLiteral(
    "Önceki kaydın sonucu henüz bilinmiyor: kaydın gönderildiği veritabanı sunucusuna "
    "ulaşılamadı. Araç yeniden kaydedilmedi; lütfen biraz sonra tekrar kaydedin.");

}  // namespace

void Tfrm_arackayit::FormShow() {
  ekranikilitle();
  TEMIZLE();
  if (!shared().arac_kayitno.isEmpty())
    Kayitgetir();
  else
    btn_yeniClick();
}

void Tfrm_arackayit::TEMIZLE() {
  form_->clear();
  edt_kayitno_->clear();
}

void Tfrm_arackayit::ekraniac() {
  btn_yeni_->setEnabled(false);
  btn_sil_->setEnabled(false);
  setHeader(kEditing);
  form_->setCurrentIndex(0);
  form_->setLocked(false);
  keepHighlight();
}

void Tfrm_arackayit::ekranikilitle() {
  btn_yeni_->setEnabled(true);
  btn_sil_->setEnabled(true);
  setHeader(kLocked);
  form_->setCurrentIndex(0);
  form_->setLocked(true);
  keepHighlight();
}

void Tfrm_arackayit::Kayitgetir() { loadVehicle(); }

Tfrm_arackayit::Load Tfrm_arackayit::loadVehicle() {
  // Cleared like TEMIZLE; a found row fills every box that has a column, so those are
  // emptied only when none is found.
  form_->clear(FieldForm::Boxes::Unstored);
  edt_kayitno_->setText(shared().arac_kayitno);
  ekranikilitle();
  qry_arac_ = Rows();
  shownAfterLoad_.reset();
  const std::optional<qlonglong> number = recordNumber(shared().arac_kayitno);
  auto rows = number ? store_.load(*number, shared().SIRKET) : DbResult<Rows>(Rows());
  if (!rows || rows->isEmpty()) {
    form_->clear(FieldForm::Boxes::Stored);
    return rows ? Load::Missing : Load::Failed;
  }
  qry_arac_ = *rows;
  KAYITISLEMTURU_ = kModeExisting;
  edt_kayitno_->setText(qry_arac_.value(0, QStringLiteral("KAYITNO")).toString());
  QHash<QString, int> columnOf;
  for (int i = 0; i < qry_arac_.columns().size(); ++i)
    columnOf.insert(qry_arac_.columns()[i].toUpper(), i);
  form_->load(
      [&](const QString& column) { return qry_arac_.value(0, columnOf.value(column, -1)); });
  shownAfterLoad_ = form_->shownTexts();
  return Load::Found;
}

void Tfrm_arackayit::btn_yeniClick() {
  picturesTab_->forgetNewVehiclePictures();
  ekraniac();
  KAYITISLEMTURU_ = kModeNew;
  TEMIZLE();
  unsettledInsert_.reset();
  form_->applyNewVehicleDefaults({today(), shared().kullanici1, QString()});
  const std::optional<QVariant> next = store_.nextNumber();
  if (!next) return;  // reported; the boxes stay open with their defaults
  bool ok = false;
  const double number = next->toDouble(&ok);
  if (next->isNull() || !ok) {
    dialogs().message(this, kNoNextNumber);
    return;
  }
  shared().KAYITNO_ID = number;
  predictedNumber_ = QString::number(number, 'f', 0);
  edt_kayitno_->setText(predictedNumber_);
  shared().arac_kayitno = predictedNumber_;
  form_->showNewRecordNumber(predictedNumber_);
  setHeader(kNewVehicle);
}

void Tfrm_arackayit::btn_kaydetClick() {
  if (headerText() == kLocked) {
    dialogs().message(this, kSaveLocked);
    return;
  }
  if (!dialogs().question(this, kAskSave)) return;
  if (KAYITISLEMTURU_ == kModeNew) {
    if (form_->text(u"edt_plakasi").isEmpty()) {
      dialogs().message(this, kEmptyPlate);
      form_->focusBox(form_->box(u"edt_plakasi"));
      return;
    }
    // A new vehicle is never updated in the same save: the insert locks the window.
    if (unsettledInsert_ ? saveUnsettledInsert() : yenikayitekle()) ekranikilitle();
  }
  if (headerText() != kLocked && KAYITISLEMTURU_ == kModeExisting) {
    if (kayitguncelle()) ekranikilitle();
  }
}

std::optional<QVariantMap> Tfrm_arackayit::readBoxes() {
  const std::optional<vehicle::ColumnWidths> widths = store_.columnWidths();
  if (!widths) return std::nullopt;
  const FieldForm::Reading reading = form_->read(*widths);
  if (!reading.ok()) {
    dialogs().message(this, reading.error);
    form_->focusBox(reading.failedBox);
    return std::nullopt;
  }
  return reading.values;
}

vehicle::SaveContext Tfrm_arackayit::saveContext() const {
  return {shared().SIRKET, shared().user, today()};
}

// After the save question and the boxes' checks, before anything is written: a plate that
// another of the member's vehicles has is saved only when the user says so.
bool Tfrm_arackayit::plateMayBeSaved(std::optional<qlonglong> self) {
  const auto other =
      vehicle::otherVehicleWithPlate(db_, form_->text(u"edt_plakasi"), shared().SIRKET, self);
  if (!other) return false;  // reported
  return !*other || dialogs().question(this, kAskSamePlate.arg(**other));
}

bool Tfrm_arackayit::yenikayitekle() {
  const std::optional<QVariantMap> values = readBoxes();
  if (!values) return false;
  if (!plateMayBeSaved(std::nullopt)) return false;
  const vehicle::VehicleStore::Inserted inserted =
      store_.insert(*values, saveContext(), barcodeShowsPrediction(), insertSteps_);
  if (!inserted.committed) {
    // Not stored, or stored without our hearing of it: the user saves again, and the next
    // save looks the row up first.
    if (inserted.outcomeUnknown && inserted.number > 0) {
      unsettledInsert_ = inserted.number;
      unsettledSession_ = inserted.session;
    }
    return false;
  }
  takeAssignedNumber(inserted.number);
  shownAfterLoad_ = form_->shownTexts();
  KAYITISLEMTURU_.clear();
  return true;
}

// The previous insert's commit went unanswered. Its row is there or not: update it, or insert
// anew; never both.
bool Tfrm_arackayit::saveUnsettledInsert() {
  // That commit may still be pending on the server (held by a backup lock, a slow disk): end
  // its session first, so that the lookup below sees its row or never will.
  switch (store_.endEarlierSession(unsettledSession_)) {
    case Database::EarlierSession::Ended:
      unsettledSession_ = {};
      break;
    case Database::EarlierSession::Failed:
      return false;  // reported; the user may save again
    case Database::EarlierSession::OtherServer:
    case Database::EarlierSession::StillThere:
      dialogs().message(this, kEarlierSaveUnsettled);
      return false;
  }
  const DbResult<bool> there = store_.exists(*unsettledInsert_, shared().SIRKET);
  if (!there) return false;
  const qlonglong number = *unsettledInsert_;
  unsettledInsert_.reset();
  if (!*there) return yenikayitekle();
  takeAssignedNumber(number);
  // The row holds what the boxes held at that commit; the user may have changed them since.
  shownAfterLoad_.reset();
  KAYITISLEMTURU_ = kModeExisting;
  return kayitguncelle();
}

// The barcode follows the record number unless the user gave it another text.
bool Tfrm_arackayit::barcodeShowsPrediction() const {
  return !predictedNumber_.isEmpty() && form_->text(u"edt_barkodkodu") == predictedNumber_;
}

// The row's real number replaces the predicted one wherever the editor shows or uses it.
void Tfrm_arackayit::takeAssignedNumber(qlonglong number) {
  const QString text = QString::number(number);
  if (barcodeShowsPrediction()) form_->showNewRecordNumber(text);
  // The pictures moved with the insert; a QR code made for the prediction is made again.
  picturesTab_->forgetNewVehiclePictures();
  if (!predictedNumber_.isEmpty())
    documents_->vehicleNumberAssigned(predictedNumber_, text, Image1_);
  predictedNumber_.clear();
  edt_kayitno_->setText(text);
  shared().arac_kayitno = text;
  // The vehicle query holds the new row, for the documents and the delete command.
  auto rows = store_.load(number, shared().SIRKET);
  qry_arac_ = rows ? *rows : Rows();
}

// The boxes whose text differs from what they showed after the load or the last save: what
// the user changed. Only those are written, so that what a box makes of a stored value (line
// ends, digits beyond fifteen) is never saved as a change.
QVariantMap Tfrm_arackayit::userChanges(const QVariantMap& values) const {
  if (!shownAfterLoad_) return values;
  const FieldForm::ShownTexts now = form_->shownTexts();
  QVariantMap changed;
  for (auto it = values.cbegin(); it != values.cend(); ++it)
    if (now.value(it.key()) != shownAfterLoad_->value(it.key())) changed.insert(it.key(), *it);
  return changed;
}

bool Tfrm_arackayit::kayitguncelle() {
  const std::optional<qlonglong> number = recordNumber(edt_kayitno_->text());
  const std::optional<QVariantMap> values = readBoxes();
  if (!values) return false;
  if (!number) {
    dialogs().message(this, kUpdateFoundNothing);
    return false;
  }
  // Boxes that were never filled from the vehicle are never saved over it.
  if (qry_arac_.isEmpty()) {
    dialogs().message(this, kVehicleNotLoaded);
    return false;
  }
  if (!plateMayBeSaved(*number)) return false;
  QVariantMap changed = userChanges(*values);
  // The row as this window last saw it; after "save anyway", as the question showed it.
  Rows seen = qry_arac_;
  for (;;) {
    vehicle::VehicleStore::Updated written = store_.update(changed, saveContext(), *number, &seen);
    switch (written.outcome) {
      case vehicle::VehicleStore::Updated::Saved:
        qry_arac_ = written.stored;
        shownAfterLoad_ = form_->shownTexts();
        KAYITISLEMTURU_.clear();
        return true;
      case vehicle::VehicleStore::Updated::NotFound:
        dialogs().message(this, kUpdateFoundNothing);
        return false;
      case vehicle::VehicleStore::Updated::Failed:
        return false;  // reported; the user may save again
      case vehicle::VehicleStore::Updated::Unsettled:
        dialogs().message(this, kEarlierUpdateUnsettled);
        return false;
      case vehicle::VehicleStore::Updated::ChangedMeanwhile:
        if (!saveOverChanges(written.changes)) {
          // The stored vehicle replaces what was typed; the window is locked as after a load.
          Kayitgetir();
          KAYITISLEMTURU_.clear();
          return false;
        }
        // The screen's values go over the changes shown, also in boxes the user left alone.
        for (const vehicle::ColumnChange& change : written.changes)
          if (values->contains(change.column))
            changed.insert(change.column, values->value(change.column));
        seen = written.current;  // a further change meanwhile is asked about again
        break;
    }
  }
}

// Shows what somebody else changed since the vehicle was loaded; Yes saves over it.
bool Tfrm_arackayit::saveOverChanges(const QList<vehicle::ColumnChange>& changes) {
  QList<changed_meanwhile::Change> shown;
  for (const vehicle::ColumnChange& change : changes) {
    shown.append({vehicle::columnCaption(change.column), change.before, change.after});
  }
  return changed_meanwhile::askSaveOver(this, changed_meanwhile::kVehicle, shown);
}

void Tfrm_arackayit::btn_gecmisClick() {
  const std::optional<qlonglong> number = recordNumber(edt_kayitno_->text());
  // A new vehicle has no history until it is saved.
  if (!number || qry_arac_.isEmpty()) return;
  if (historyWindow_) historyWindow_->close();
  auto* window =
      new VehicleHistoryWindow(db_, *number, shared().SIRKET, form_->text(u"edt_plakasi"), this);
  window->setAttribute(Qt::WA_DeleteOnClose);
  historyWindow_ = window;
  window->show();
  window->load();
}

void Tfrm_arackayit::btn_degistirClick() {
  if (edt_kayitno_->text().isEmpty()) return;
  if (headerText() != kLocked) return;
  // A stored vehicle is changed only on boxes filled from it: after a failed or stopped load,
  // it is loaded first.
  if (qry_arac_.isEmpty()) {
    const Load loaded = loadVehicle();
    if (loaded != Load::Found) {
      dialogs().message(this, loaded == Load::Missing ? kVehicleMissing : kVehicleNotLoaded);
      return;
    }
  }
  ekraniac();
  KAYITISLEMTURU_ = kModeExisting;
  setHeaderColour(kEditingColour);
}

void Tfrm_arackayit::btn_iptalClick() {
  const bool wasNew = headerText() == kNewVehicle;
  if (wasNew) picturesTab_->forgetNewVehiclePictures();  // they stay where they are
  TEMIZLE();
  if (wasNew)
    ekranikilitle();
  else
    Kayitgetir();
  KAYITISLEMTURU_.clear();
  unsettledInsert_.reset();
}

void Tfrm_arackayit::btn_silClick() {
  const QString number = edt_kayitno_->text();
  if (number.isEmpty()) return;
  if (!dialogs().question(this, kAskDeleteParts[0] + form_->text(u"edt_plakasi") +
                                    kAskDeleteParts[1] + number + kAskDeleteParts[2]))
    return;
  if (qry_arac_.isEmpty()) return;
  if (number != qry_arac_.value(0, QStringLiteral("KAYITNO")).toString()) {
    dialogs().message(this, kOtherRowLoaded);
    return;
  }
  const std::optional<qlonglong> key = recordNumber(number);
  if (!key) return;
  switch (store_.remove(*key, saveContext())) {
    case vehicle::VehicleStore::Removal::Removed:
      break;
    case vehicle::VehicleStore::Removal::NotFound:
      // Deleted meanwhile, or no longer the member's: nothing was deleted, the screen stays.
      dialogs().message(this, kDeleteFoundNothing);
      return;
    case vehicle::VehicleStore::Removal::Failed:
      return;  // reported: both are kept
  }
  TEMIZLE();
  KAYITISLEMTURU_.clear();
  ekranikilitle();
  setHeaderColour(kDeletedColour);
}
