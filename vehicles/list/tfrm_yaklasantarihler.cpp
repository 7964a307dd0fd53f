#include "tfrm_yaklasantarihler.h"

#include "clock.h"
#include "database.h"
#include "regional_text.h"
#include "shared_values.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kComponent = QStringLiteral("qry_yaklasan");

// Enter opens the focused row, as a double-click does.
class DueGrid : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;
  std::function<void(int)> open;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
      open(currentRow());
      return;
    }
    QTableWidget::keyPressEvent(event);
  }
};

}  // namespace

Tfrm_yaklasantarihler::Tfrm_yaklasantarihler(
    Database& db, std::function<void(const QString& kayitno)> openVehicle, QWidget* parent)
    : QDialog(parent), db_(db), openVehicle_(std::move(openVehicle)) {
  setObjectName(QStringLiteral("frm_yaklasantarihler"));
  setWindowTitle(QStringLiteral("Galvora - ") + kTitle);
  resize(820, 480);
  heading_ = new QLabel(this);
  heading_->setObjectName(QStringLiteral("lbl_baslik"));
  auto* grid = new DueGrid(0, 7, this);
  grid->open = [this](int row) { openRow(row); };
  grid_ = grid;
  grid_->setObjectName(QStringLiteral("grd_yaklasan"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("KNO"), QStringLiteral("PLAKA"),
                                    QStringLiteral("MARKA"), QStringLiteral("TİPİ"),
                                    QStringLiteral("TARİH"), QStringLiteral("BİTİŞ TARİHİ"),
                                    QStringLiteral("KALAN GÜN")});
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setStretchLastSection(true);
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { openRow(row); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading_);
  layout->addWidget(grid_, 1);
}

bool Tfrm_yaklasantarihler::reload() {
  const int days = db_.settings().dueDays;
  const QDate now = today();
  heading_->setText(
      QStringLiteral("%1 gün içinde biten veya geçmiş tarihler (stoktaki araçlar)").arg(days));
  auto read = due_dates::read(db_, kComponent, shared().SIRKET, now, days);
  dates_ = read ? *read : QList<due_dates::DueDate>();
  grid_->setRowCount(0);
  grid_->setRowCount(int(dates_.size()));
  for (int row = 0; row < dates_.size(); ++row) {
    const due_dates::DueDate& d = dates_[row];
    const QStringList cells{d.kayitno,
                            d.plate,
                            d.brand,
                            d.type,
                            d.kind,
                            regional::dateText(d.ends),
                            d.daysLeft < 0 ? QStringLiteral("%1 gün geçti").arg(-d.daysLeft)
                                           : QString::number(d.daysLeft)};
    for (int column = 0; column < cells.size(); ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if (d.daysLeft < 0) item->setForeground(QColor(0xb0, 0x00, 0x20));
      if (column == 0 || column == 6) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid_->setItem(row, column, item);
    }
  }
  grid_->resizeColumnsToContents();
  if (!dates_.isEmpty()) grid_->selectRow(0);
  return bool(read);
}

void Tfrm_yaklasantarihler::openRow(int row) {
  if (row < 0 || row >= dates_.size() || !openVehicle_) return;
  const QString kayitno = dates_[row].kayitno;
  openVehicle_(kayitno);
  reload();
  for (int r = 0; r < dates_.size(); ++r)
    if (dates_[r].kayitno == kayitno) return grid_->selectRow(r);
}
