/*
 * Shows a vehicle's change history in a read-only table. The constructor builds the heading, a
 * six-column table and a close button. load() fills the table from VehicleStore::history, turning
 * each entry's time, action, column and values into text. Nothing is shown until load() is called,
 * and it may be called again because it clears the table first.
 */
#include "vehicle_history_window.h"

#include "vehicle_fields.h"
#include "vehicle_store.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Any action kind other than insert or delete is shown as a change.
QString actionText(const QString& kind) {
  if (kind == vehicle::kHistoryInsert) return QStringLiteral("Yeni kayıt");
  if (kind == vehicle::kHistoryDelete) return QStringLiteral("Silindi");
  return QStringLiteral("Değiştirildi");
}

}  // namespace

VehicleHistoryWindow::VehicleHistoryWindow(Database& db, qlonglong number,
                                           const QString& companyCode, const QString& plate,
                                           QWidget* parent)
    : QDialog(parent), db_(db), number_(number), companyCode_(companyCode) {
  setObjectName(QStringLiteral("frm_aracgecmisi"));
  setWindowTitle(QStringLiteral("Geçmiş"));
  auto* layout = new QVBoxLayout(this);
  heading_ = new QLabel(QStringLiteral("Kayıt No: %1   Plaka: %2").arg(number).arg(plate));
  layout->addWidget(heading_);
  table_ = new QTableWidget(0, ColumnCount);
  table_->setHorizontalHeaderLabels({QStringLiteral("Tarih"), QStringLiteral("Kullanıcı"),
                                     QStringLiteral("İşlem"), QStringLiteral("Alan"),
                                     QStringLiteral("Eski Değer"), QStringLiteral("Yeni Değer")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(table_);
  auto* close = new QPushButton(QStringLiteral("Kapat"));
  // Keeps it from becoming the default button, so Enter does not close the window.
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(close, 0, Qt::AlignRight);
  resize(820, 420);
}

bool VehicleHistoryWindow::load() {
  auto rows = vehicle::VehicleStore(db_).history(number_, companyCode_);
  // Cleared before the read, so a failed read leaves an empty table rather than older rows.
  table_->setRowCount(0);
  if (!rows) return false;
  table_->setRowCount(rows->size());
  for (int r = 0; rows->next(); ++r) {
    // An entry with no ALAN gets a blank Box column, but its values still go through historyText.
    const QString column = rows->value(QStringLiteral("ALAN")).toString();
    // Values as the boxes show them under the regional settings.
    const QString texts[ColumnCount] = {
        vehicle::dateTimeText(rows->value(QStringLiteral("ZAMAN")).toDateTime()),
        rows->value(QStringLiteral("KULLANICI")).toString(),
        actionText(rows->value(QStringLiteral("ISLEM")).toString()),
        column.isEmpty() ? QString() : vehicle::columnCaption(column),
        vehicle::historyText(column, rows->value(QStringLiteral("ESKIDEGER")).toString()),
        vehicle::historyText(column, rows->value(QStringLiteral("YENIDEGER")).toString())};
    // Each cell gets a new item, which the table takes ownership of.
    for (int c = 0; c < ColumnCount; ++c) table_->setItem(r, c, new QTableWidgetItem(texts[c]));
  }
  // Widths are fitted once all rows are in; the last column still stretches to the edge.
  table_->resizeColumnsToContents();
  return true;
}
