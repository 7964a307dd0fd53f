/*
 * Builds the due-dates dialog: a heading over a grid whose DueDateModel is fed by a ListReader.
 * reload writes the heading for the set number of days, makes a new ListLoad for the member and
 * today, starts the model on it and hands it to the reader. Each batch the reader signals reaches
 * the model through batchArrived. The model's loadFinished reports any failure, focuses a row and
 * emits loaded. Opening a row calls openVehicle, remembers its KAYITNO and reads the list again so
 * that vehicle is focused once more.
 */
#include "tfrm_yaklasantarihler.h"

#include "clock.h"
#include "database.h"
#include "due_date_model.h"
#include "shared_values.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kComponent = QStringLiteral("qry_yaklasan");

// Enter opens the focused row, as a double-click does.
class DueGrid : public QTableView {
 public:
  using QTableView::QTableView;
  // Called with the current row on Enter; the constructor sets it to openRow.
  std::function<void(int)> open;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
      open(currentIndex().row());
      return;
    }
    // Every other key, and Enter with no current row, gets the table's own handling.
    QTableView::keyPressEvent(event);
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
  model_ = new DueDateModel(this);
  reader_ = new ListReader(linkSettings(db.settings()), this);
  // Batches are passed on to the model as the reader announces them, so rows show before the whole
  // list is read.
  connect(reader_, &ListReader::batchReady, this, &Tfrm_yaklasantarihler::batchArrived);
  auto* grid = new DueGrid(this);
  grid->open = [this](int row) { openRow(row); };
  grid_ = grid;
  grid_->setObjectName(QStringLiteral("grd_yaklasan"));
  grid_->setModel(model_);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setWordWrap(false);
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  grid_->horizontalHeader()->setStretchLastSection(true);
  // Widths from the captions and the texts' shape, not from every row's text.
  const QFontMetrics metrics = grid_->fontMetrics();
  // Sample texts of each column's widest expected shape, in column order; a column is the wider of
  // its sample and its caption, plus 24 pixels.
  const QList<QString> widest{"9999999", "34 ABC 1234", "MERCEDES-BENZ", "XXXXXXXXXXXXXXX",
                              "Muayene", "31.12.2099",  "9999 gün geçti"};
  for (int column = 0; column < widest.size(); ++column)
    grid_->setColumnWidth(
        column, qMax(metrics.horizontalAdvance(widest[column]),
                     metrics.horizontalAdvance(
                         model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString())) +
                    24);
  connect(grid_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { openRow(index.row()); });
  connect(model_, &DueDateModel::loadFinished, this, [this] {
    if (const auto failure = model_->failure()) db_.reportFailure(*failure, kComponent);
    // The row of the vehicle just opened if it is still listed, else the first row; an empty list
    // selects nothing.
    int row = focusAfterLoad_.isEmpty() ? 0 : model_->rowOf(focusAfterLoad_);
    focusAfterLoad_.clear();
    if (row < 0) row = 0;
    if (row < model_->rowCount()) grid_->selectRow(row);
    Q_EMIT loaded();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading_);
  layout->addWidget(grid_, 1);
}

Tfrm_yaklasantarihler::~Tfrm_yaklasantarihler() {
  delete reader_;  // ends the reader thread before the model goes
}

void Tfrm_yaklasantarihler::reload() {
  const int days = db_.settings().dueDays;
  const QDate now = today();
  heading_->setText(
      QStringLiteral("%1 gün içinde biten veya geçmiş tarihler (stoktaki araçlar)").arg(days));
  // The model learns of the load before the reader starts on it, so its batches meet a model
  // already waiting for that load.
  auto load = std::make_shared<ListLoad>(due_dates::readStatement(shared().SIRKET, now, days));
  model_->begin(load, now);
  reader_->start(std::move(load));
}

bool Tfrm_yaklasantarihler::isLoading() const { return model_->loading(); }

void Tfrm_yaklasantarihler::batchArrived(const std::shared_ptr<ListLoad>& load) {
  // The first rows are focused as they come; once all are there, the load's end decides.
  const bool first = model_->rowCount() == 0;
  // Only the first batch that brings rows selects row 0, and only while loading with no vehicle to
  // refocus; after that the load's end chooses the row.
  if (model_->take(load) && first && model_->loading() && model_->rowCount() > 0 &&
      focusAfterLoad_.isEmpty())
    grid_->selectRow(0);
}

void Tfrm_yaklasantarihler::openRow(int row) {
  const QString kayitno = model_->kayitno(row);
  // A row with no KAYITNO, or no way to open a vehicle, does nothing.
  if (kayitno.isEmpty() || !openVehicle_) return;
  openVehicle_(kayitno);
  // Set before reload so the load's end focuses this vehicle again and shows any change made to
  // it.
  focusAfterLoad_ = kayitno;
  reload();
}
