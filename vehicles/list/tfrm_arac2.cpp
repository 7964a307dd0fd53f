#include "tfrm_arac2.h"

#include "clock.h"
#include "database.h"
#include "dialogs.h"
#include "due_dates.h"
#include "export_dialog.h"
#include "grid_footer.h"
#include "modal_run.h"
#include "shared_values.h"
#include "tfrm_arackayit.h"
#include "tfrm_kullanicikaydi.h"
#include "tfrm_ozet.h"
#include "tfrm_yaklasantarihler.h"
#include "vehicle_grid.h"
#include "vehicle_list_model.h"
#include "waiting.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kComponent = QStringLiteral("qry_arac");
const QString kAllVehicles = QStringLiteral("SELECT * FROM ARACLAR WHERE SIRKETKODU = :SIRKET");
// Each query narrowed to the vehicle the editor had open and those added since.
const QString kChanged = QStringLiteral(" AND (KAYITNO = :KAYITNO OR KAYITNO > :SONKAYITNO)");
const QString kAllVehiclesChanged = kAllVehicles + kChanged + QStringLiteral(" ORDER BY KAYITNO");
// The database upper-cases the typed text: an upper-casing of the program's own would turn
// "i" into "İ" under Turkish regional settings. "%" and "_" typed into the box stay wildcards.
const QString kPlateSearch = QStringLiteral(
    "SELECT * FROM ARACLAR WHERE PLAKASI LIKE CONCAT(UPPER(:ARA), '%') "
    "AND SIRKETKODU = :SIRKET ORDER BY KAYITNO");
const QString kPlateSearchChanged =
    QStringLiteral("SELECT * FROM ARACLAR WHERE PLAKASI LIKE CONCAT(UPPER(:ARA), '%') ") +
    QStringLiteral("AND SIRKETKODU = :SIRKET") + kChanged + QStringLiteral(" ORDER BY KAYITNO");
// The limit is above any member's count (record numbers are INT) and changes no result: without
// a LIMIT the server never trades the index its row estimates favour, which leaves every row to
// sort, for the (SIRKETKODU, KAYITNO) index that reads them in this order.
const QString kNewestFirst = QStringLiteral(
    "SELECT * FROM ARACLAR WHERE SIRKETKODU = :SIRKET ORDER BY KAYITNO DESC LIMIT 2147483647");
const QString kNewestFirstChanged =
    kAllVehicles + kChanged + QStringLiteral(" ORDER BY KAYITNO DESC LIMIT 2147483647");
const QString kLayoutFile = QStringLiteral("ARACTABLOAYAR.ini");

// The window's own shortcuts, which take precedence over the boxes' editing keys.
bool isWindowShortcut(const QKeyEvent* key) {
  const QKeyCombination combination = key->keyCombination();
  return combination == QKeyCombination(Qt::Key_F2) || combination == QKeyCombination(Qt::Key_F4) ||
         combination == QKeyCombination(Qt::ControlModifier, Qt::Key_Delete) ||
         combination == QKeyCombination(Qt::ControlModifier, Qt::Key_K);
}

}  // namespace

Tfrm_arac2::Tfrm_arac2(Database& db, QWidget* parent) : QDialog(parent, Qt::Window), db_(db) {
  setObjectName(QStringLiteral("frm_arac2"));
  setWindowTitle(QStringLiteral("Galvora - Araçlar"));
  model_ = new VehicleListModel(this);
  // A connection of its own that behaves like the program's (TLS, timeouts).
  reader_ = new ListReader(linkSettings(db.settings()), this);
  connect(reader_, &ListReader::batchReady, this, [this](const std::shared_ptr<ListLoad>& load) {
    if (load == changedRows_) return changedRowsArrived();
    batchArrived(load);
  });
  connect(model_, &VehicleListModel::loadFinished, this, &Tfrm_arac2::loadEnded);
  loadDeadline_ = new QTimer(this);
  loadDeadline_->setSingleShot(true);
  loadDeadline_->setTimerType(Qt::PreciseTimer);
  connect(loadDeadline_, &QTimer::timeout, this, &Tfrm_arac2::loadOutlivedItsTime);
  buildWindow();
  applyLayout(defaultGridLayout());
  shared().frm_arac2 = this;
}

Tfrm_arac2::~Tfrm_arac2() {
  delete reader_;  // ends the reader thread before the model and the window go
  if (shared().frm_arac2 == this) shared().frm_arac2 = nullptr;
}

void Tfrm_arac2::buildWindow() {
  auto* menu = new QMenuBar(this);
  menu->setObjectName(QStringLiteral("MainMenu1"));
  const auto command = [&](QWidget* owner, const QString& name, const QString& text,
                           const QKeySequence& key, void (Tfrm_arac2::*handler)()) {
    auto* action = new QAction(text, owner);
    action->setObjectName(name);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, handler);
    owner->addAction(action);
    return action;
  };
  command(menu, QStringLiteral("Yeni1"), QStringLiteral("Yeni"), Qt::Key_F2,
          &Tfrm_arac2::btn_yeniClick);
  command(menu, QStringLiteral("Deitir1"), QStringLiteral("Değiştir"), Qt::Key_F4,
          &Tfrm_arac2::btn_degistirClick);
  command(menu, QStringLiteral("Sil1"), QStringLiteral("Sil"), Qt::CTRL | Qt::Key_Delete,
          &Tfrm_arac2::btn_silClick);
  QMenu* islemler = menu->addMenu(QStringLiteral("İşlemler"));
  islemler->setObjectName(QStringLiteral("lemler1"));
  command(islemler, QStringLiteral("KullancBilgileri1"), QStringLiteral("Kullanıcı Bilgileri"), {},
          &Tfrm_arac2::KullancBilgileri1Click);
  command(islemler, QStringLiteral("ExceleAktar1"), QStringLiteral("Excele Aktar"), {},
          &Tfrm_arac2::ExceleAktar1Click);
  command(islemler, QStringLiteral("abloAyarlarnKaydet1"),
          QStringLiteral("Tablo Ayarlarını Kaydet"), {}, &Tfrm_arac2::abloAyarlarnKaydet1Click);
  islemler->addSeparator();
  command(islemler, QStringLiteral("YaklasanTarihler1"), Tfrm_yaklasantarihler::kTitle, {},
          &Tfrm_arac2::YaklasanTarihler1Click);
  command(islemler, QStringLiteral("Ozet1"), Tfrm_ozet::kTitle, {}, &Tfrm_arac2::Ozet1Click);
  command(menu, QStringLiteral("Kapat1"), QStringLiteral("    Kapat   "), Qt::CTRL | Qt::Key_K,
          &Tfrm_arac2::btn_kapatClick);

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setIconSize({24, 24});
  const auto button = [&](const QString& name, QStyle::StandardPixmap icon, const QString& hint,
                          void (Tfrm_arac2::*handler)()) {
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(name);
    b->setIcon(style()->standardIcon(icon));
    b->setToolTip(hint);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, handler);
    ToolBar1->addWidget(b);
    return b;
  };
  btn_yeni = button(QStringLiteral("btn_yeni"), QStyle::SP_FileIcon,
                    QStringLiteral("Yeni Kayit F2"), &Tfrm_arac2::btn_yeniClick);
  btn_degistir = button(QStringLiteral("btn_degistir"), QStyle::SP_FileDialogContentsView,
                        QStringLiteral("Düzenle- Değiştir F4"), &Tfrm_arac2::btn_degistirClick);
  btn_sil = button(QStringLiteral("btn_sil"), QStyle::SP_TrashIcon,
                   QStringLiteral("Kayit Sil  Ctrl+Del"), &Tfrm_arac2::btn_silClick);
  btn_kapat = button(QStringLiteral("btn_kapat"), QStyle::SP_DialogCloseButton,
                     QStringLiteral("Kapat  Ctrl+K"), &Tfrm_arac2::btn_kapatClick);
  ToolBar1->addSeparator();
  edt_ara = new QLineEdit(ToolBar1);
  edt_ara->setObjectName(QStringLiteral("edt_ara"));
  edt_ara->setToolTip(QStringLiteral("Hızlı Arama Yap"));
  edt_ara->setPlaceholderText(kPlaceholder);
  edt_ara->setFixedWidth(220);
  edt_ara->installEventFilter(this);
  connect(edt_ara, &QLineEdit::textChanged, this, &Tfrm_arac2::edt_araChange);
  ToolBar1->addWidget(edt_ara);
  BTN_GUNCELLE = button(QStringLiteral("BTN_GUNCELLE"), QStyle::SP_BrowserReload,
                        QStringLiteral("Güncelle"), &Tfrm_arac2::BTN_GUNCELLEClick);
  ToolBar1->addSeparator();
  btn_yaklasan = new QToolButton(ToolBar1);
  btn_yaklasan->setObjectName(QStringLiteral("btn_yaklasan"));
  btn_yaklasan->setToolButtonStyle(Qt::ToolButtonTextOnly);
  btn_yaklasan->setFocusPolicy(Qt::NoFocus);
  btn_yaklasan->setAutoRaise(true);
  connect(btn_yaklasan, &QToolButton::clicked, this, &Tfrm_arac2::YaklasanTarihler1Click);
  ToolBar1->addWidget(btn_yaklasan)->setVisible(false);

  cxGrid1DBTableView1 = new VehicleGrid(this);
  cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
  cxGrid1DBTableView1->setListModel(model_);
  cxGrid1DBTableView1->installEventFilter(this);
  cxGrid1DBTableView1->viewport()->installEventFilter(this);
  QHeaderView* header = cxGrid1DBTableView1->horizontalHeader();
  header->setSortIndicatorShown(false);
  header->setSectionsClickable(true);
  connect(header, &QHeaderView::customContextMenuRequested, this, &Tfrm_arac2::showColumnMenu);
  connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
    if (size > 0 && column < model_->columnCount()) model_->column(column).width = size;
  });
  connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
    // A click sorts by the column, a second one the other way; Ctrl+click ends the sorting.
    const bool clear = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (model_->sortColumn() == column && model_->sortOrder() == Qt::AscendingOrder)
      order = Qt::DescendingOrder;
    model_->sort(clear ? -1 : column, order);
    header->setSortIndicatorShown(!clear);
    header->setSortIndicator(clear ? -1 : column, order);
  });
  footer_ = new GridFooter(cxGrid1DBTableView1, model_, this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menu);
  layout->addWidget(ToolBar1);
  lbl_durum = new QLabel(this);
  lbl_durum->setObjectName(QStringLiteral("lbl_durum"));
  lbl_durum->setStyleSheet(QStringLiteral("QLabel { background: #fff3cd; padding: 3px; }"));
  lbl_durum->hide();
  layout->addWidget(lbl_durum);
  layout->addWidget(cxGrid1DBTableView1, 1);
  layout->addWidget(footer_);
  setTabOrder(edt_ara, cxGrid1DBTableView1);
}

QString Tfrm_arac2::layoutPath() const {
  return QDir(shared().PROGRAMINCALISMAYERI).filePath(kLayoutFile);
}

bool Tfrm_arac2::isLoading() const { return model_->loading(); }

void Tfrm_arac2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void Tfrm_arac2::FormShow() {
  setWindowState(windowState() | Qt::WindowMaximized);
  run({kAllVehicles, {{QStringLiteral(":SIRKET"), shared().SIRKET}}, kAllVehiclesChanged, false});
  // Only here: a search must not throw away column changes that have not been saved.
  if (const auto saved = loadGridLayout(layoutPath())) applyLayout(*saved);
  cxGrid1DBTableView1->setFocus();
}

void Tfrm_arac2::refreshDueCount() {
  // On a link and thread of its own, for as long as it counts: the list is neither held up
  // nor covered by a box meanwhile. Only a reminder: a failure hides the button rather than
  // greet the member with it.
  delete dueCounter_;
  dueCounter_ = new ListReader(linkSettings(db_.settings()), this);
  auto load = std::make_shared<ListLoad>(
      due_dates::countStatement(shared().SIRKET, today(), db_.settings().dueDays));
  connect(dueCounter_, &ListReader::batchReady, this,
          [this, counter = dueCounter_](const std::shared_ptr<ListLoad>& counting) {
            ListLoad::Batch batch = counting->take();
            if (!batch.rows.empty()) {
              const std::string_view text = storedField(batch.rows.front(), 0).text;
              dueCountRead_ = QByteArray(text.data(), qsizetype(text.size())).toInt();
            }
            if (!batch.finished) return;
            showDueCount(batch.failure ? std::nullopt : std::exchange(dueCountRead_, {}));
            dueCountRead_.reset();
            if (dueCounter_ == counter) dueCounter_ = nullptr;
            counter->deleteLater();
          });
  dueCounter_->start(std::move(load));
}

void Tfrm_arac2::showDueCount(std::optional<int> count) {
  const bool shown = count && *count > 0;
  if (shown)
    btn_yaklasan->setText(Tfrm_yaklasantarihler::kTitle + QStringLiteral(": %1").arg(*count));
  btn_yaklasan->setToolTip(
      QStringLiteral("%1 gün içinde biten veya geçmiş tarihler").arg(db_.settings().dueDays));
  for (QAction* action : ToolBar1->actions())
    if (ToolBar1->widgetForAction(action) == btn_yaklasan) action->setVisible(shown);
  Q_EMIT dueCountShown();
}

void Tfrm_arac2::YaklasanTarihler1Click() {
  Tfrm_yaklasantarihler window(
      db_, [this](const QString& kayitno) { openEditor(kayitno); }, this);
  window.reload();
  window.exec();
  refreshDueCount();
}

void Tfrm_arac2::Ozet1Click() {
  Tfrm_ozet window(db_, this);
  window.reload();
  window.exec();
}

void Tfrm_arac2::done(int result) {
  FormClose();
  QDialog::done(result);
}

void Tfrm_arac2::FormClose() {
  reader_->stop();
  if (shared().frm_arac2 == this) shared().frm_arac2 = nullptr;
}

void Tfrm_arac2::run(const ListQuery& query, bool retry) {
  currentQuery_ = query;
  changedRows_.reset();  // a whole load supersedes rows read again
  if (!retry) {
    retried_ = false;
    commandDeadline_ = db_.commandDeadline();
    if (!commandDeadline_.isForever())
      loadDeadline_->start(int(qMax<qint64>(0, commandDeadline_.remainingTime())));
  }
  auto load = std::make_shared<ListLoad>(query);
  model_->begin(load);
  reader_->start(std::move(load));
}

void Tfrm_arac2::refreshCurrentQuery() {
  keepFocusOn_ = focusedKayitno();
  run(currentQuery_);
}

void Tfrm_arac2::refreshChangedRows(const QString& kayitno) {
  const std::optional<ListQuery> shown = model_->shownQuery();
  // Without a whole list of a query that can be narrowed, the query runs again whole.
  if (!shown || shown->changedRowsSql.isEmpty() || model_->loading() || changedRows_)
    return refreshCurrentQuery();
  Bindings values = shown->values;
  values << qMakePair(QStringLiteral(":KAYITNO"), QVariant(kayitno.toLongLong()))
         << qMakePair(QStringLiteral(":SONKAYITNO"), QVariant(model_->largestKey()));
  changedRows_ = std::make_shared<ListLoad>(ListQuery{shown->changedRowsSql, values, {}, false});
  changedKeys_ = kayitno.isEmpty() ? QStringList() : QStringList{kayitno};
  changedFields_.clear();
  changedRead_.clear();
  reader_->start(changedRows_);
}

void Tfrm_arac2::changedRowsArrived() {
  ListLoad::Batch batch = changedRows_->take();
  if (batch.fields) changedFields_ = std::move(*batch.fields);
  changedRead_.insert(changedRead_.end(), batch.rows.begin(), batch.rows.end());
  if (!batch.finished) return;
  const std::shared_ptr<ListLoad> load = std::exchange(changedRows_, nullptr);
  const bool patched =
      !batch.failure && model_->patch(load, changedFields_, changedRead_, changedKeys_);
  changedRead_.clear();
  // Rows that could not be read again: the whole list is, which reports what went wrong.
  if (!patched) return refreshCurrentQuery();
  showNotice({});
  Q_EMIT rowsRefreshed();
}

void Tfrm_arac2::showNotice(const QString& text) {
  lbl_durum->setText(text);
  lbl_durum->setVisible(!text.isEmpty());
}

void Tfrm_arac2::listCutShort() {
  // The last whole list is back (or none); the query behind it is the one a refresh re-runs.
  if (const auto shown = model_->shownQuery()) {
    currentQuery_ = *shown;
    showNotice(kLoadFailedKept);
  } else {
    showNotice(kLoadFailedNone);
  }
}

void Tfrm_arac2::batchArrived(const std::shared_ptr<ListLoad>& load) {
  if (!model_->take(load)) return;  // rows of a query given up meanwhile
  // A list still arriving is not cut however long it takes: its time counts the silence
  // since its last rows.
  if (loadDeadline_->isActive())
    loadDeadline_->start(int(qMax<qint64>(0, db_.commandDeadline().remainingTime())));
  if (!cxGrid1DBTableView1->currentIndex().isValid() && model_->rowCount() > 0) {
    const int column = cxGrid1DBTableView1->horizontalHeader()->logicalIndexAt(0);
    cxGrid1DBTableView1->selectionModel()->setCurrentIndex(
        model_->index(0, qMax(0, column)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

void Tfrm_arac2::loadEnded() {
  if (const auto failure = model_->failure()) {
    // A lost link is brought back once, the way the program's connection does it (the
    // program's own server is started again if it has ended), and the query silently repeated;
    // all within the time of the one command.
    if (failure->kind == FailureClass::Unreachable && !retried_) {
      retried_ = true;
      if (db_.read(kComponent, QStringLiteral("SELECT 1"), {}, Report::ToCaller,
                   commandDeadline_) &&
          !commandDeadline_.hasExpired())
        return run(currentQuery_, true);
    }
    loadDeadline_->stop();
    listCutShort();
    db_.reportFailure(*failure, kComponent);
  } else {
    showNotice({});
  }
  if (!keepFocusOn_.isEmpty()) {
    const int column = qMax(0, cxGrid1DBTableView1->currentIndex().column());
    if (const int row = model_->findRow(QStringLiteral("KAYITNO"), keepFocusOn_); row >= 0) {
      cxGrid1DBTableView1->selectionModel()->setCurrentIndex(
          model_->index(row, column),
          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      cxGrid1DBTableView1->scrollTo(model_->index(row, column));
    }
    keepFocusOn_.clear();
  }
  if (focusSearchWhenEmpty_) {
    focusSearchWhenEmpty_ = false;
    if (model_->rowCount() == 0) edt_ara->setFocus();
  }
  loadDeadline_->stop();
  // The count of coming dates once per opening, after the first whole list has come.
  if (!dueCounted_ && !model_->failure()) {
    dueCounted_ = true;
    refreshDueCount();
  }
  Q_EMIT listLoaded();
}

void Tfrm_arac2::loadOutlivedItsTime() {
  // While the repeat's check waits, that check ends by the same deadline and reports.
  if (!model_->loading() || waiting::active()) return;
  reader_->stop();
  const DbFailure failure = Database::timedOut(db_.settings().timeoutSeconds);
  // What arrived so far is no list, nor is whatever arrives after.
  model_->abandon(failure);
  listCutShort();
  db_.reportFailure(failure, kComponent);
  Q_EMIT listLoaded();
}

void Tfrm_arac2::edt_araChange(const QString& text) {
  const Bindings company{{QStringLiteral(":SIRKET"), shared().SIRKET}};
  if (!text.isEmpty() && text != kPlaceholder) {
    run({kPlateSearch, company + Bindings{{QStringLiteral(":ARA"), text}}, kPlateSearchChanged,
         false});
  } else if (text.isEmpty()) {
    run({kNewestFirst, company, kNewestFirstChanged, true});
  }
  // With no rows the focus goes to the search box: once the query has its rows.
  focusSearchWhenEmpty_ = true;
  if (!model_->loading()) {
    focusSearchWhenEmpty_ = false;
    if (model_->rowCount() == 0) edt_ara->setFocus();
  }
}

void Tfrm_arac2::edt_araClick() {
  if (edt_ara->text() == kPlaceholder) edt_ara->clear();
}

void Tfrm_arac2::BTN_GUNCELLEClick() {
  // The coming dates are counted again with the list (they may have changed elsewhere too).
  dueCounted_ = false;
  // Through the change handler twice, as the search box's own edits go.
  edt_ara->setText(QStringLiteral("A"));
  edt_ara->setText(QString());
}

QString Tfrm_arac2::focusedKayitno() const {
  const QModelIndex current = cxGrid1DBTableView1->currentIndex();
  return current.isValid() ? model_->text(current.row(), QStringLiteral("KAYITNO")) : QString();
}

void Tfrm_arac2::openEditor(const QString& kayitno) {
  shared().arac_kayitno = kayitno;
  Tfrm_arackayit editor(db_, this);
  // What the editor saved, added or deleted is read again by its key, not the whole list.
  connect(&editor, &Tfrm_arackayit::closedForRefresh, this,
          [this, kayitno] { refreshChangedRows(kayitno); });
  runModal(editor);
}

void Tfrm_arac2::btn_yeniClick() { openEditor({}); }
void Tfrm_arac2::btn_degistirClick() { openEditor(focusedKayitno()); }
void Tfrm_arac2::btn_silClick() { openEditor(focusedKayitno()); }
void Tfrm_arac2::cxGrid1DBTableView1DblClick() { openEditor(focusedKayitno()); }

void Tfrm_arac2::KullancBilgileri1Click() {
  shared().kullanici_kayitno = shared().SIRKET;
  Tfrm_kullanicikaydi account(db_, this);
  runModal(account);
  reader_->setPassword(db_.settings().password);  // a new one, when the member changed it
}

void Tfrm_arac2::btn_kapatClick() { reject(); }

GridLayout Tfrm_arac2::currentLayout() const {
  GridLayout layout;
  const QHeaderView* header = cxGrid1DBTableView1->horizontalHeader();
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    GridColumn column = model_->columns()[logical];
    column.visible = !header->isSectionHidden(logical);
    if (column.visible) column.width = header->sectionSize(logical);
    layout.columns.append(column);
  }
  if (model_->sortColumn() >= 0) {
    layout.sortField = model_->columns()[model_->sortColumn()].field;
    layout.sortDescending = model_->sortOrder() == Qt::DescendingOrder;
  }
  return layout;
}

void Tfrm_arac2::applyLayout(const GridLayout& layout) {
  model_->setColumns(layout.columns);
  QHeaderView* header = cxGrid1DBTableView1->horizontalHeader();
  for (int column = 0; column < layout.columns.size(); ++column) {
    header->resizeSection(column, layout.columns[column].width);
    header->setSectionHidden(column, !layout.columns[column].visible);
  }
  const int sortColumn = layout.sortField.isEmpty() ? -1 : model_->columnOf(layout.sortField);
  const Qt::SortOrder order = layout.sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
  model_->sort(sortColumn, order);
  header->setSortIndicatorShown(sortColumn >= 0);
  header->setSortIndicator(sortColumn, order);
}

void Tfrm_arac2::abloAyarlarnKaydet1Click() {
  QString error;
  if (!saveGridLayout(layoutPath(), currentLayout(), &error))
    return dialogs().error(this, QStringLiteral("Tablo ayarları kaydedilemedi.\n") + error);
  dialogs().message(this, kLayoutSaved);
}

void Tfrm_arac2::ExceleAktar1Click() {
  ExportDialog QExport4Dialog1(*model_, this);
  QExport4Dialog1.exec();
}

void Tfrm_arac2::showColumnMenu(const QPoint& at) {
  QHeaderView* header = cxGrid1DBTableView1->horizontalHeader();
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("columnChoice"));
  for (int visual = 0; visual < header->count(); ++visual) {
    const int column = header->logicalIndex(visual);
    QAction* action = menu.addAction(model_->columns()[column].caption);
    action->setCheckable(true);
    action->setChecked(!header->isSectionHidden(column));
    connect(action, &QAction::toggled, this, [header, column](bool shown) {
      // The last visible column stays: a grid without columns could not be brought back.
      if (!shown && header->count() - header->hiddenSectionCount() <= 1) return;
      header->setSectionHidden(column, !shown);
    });
  }
  menu.exec(header->mapToGlobal(at));
}

bool Tfrm_arac2::eventFilter(QObject* watched, QEvent* event) {
  // The window sees its shortcuts before the boxes do (Ctrl+Del and Ctrl+K are editing keys
  // of a line box otherwise).
  if (event->type() == QEvent::ShortcutOverride && isWindowShortcut(static_cast<QKeyEvent*>(event)))
    return true;
  if (watched == edt_ara && event->type() == QEvent::MouseButtonPress) edt_araClick();
  if (cxGrid1DBTableView1 && watched == cxGrid1DBTableView1->viewport() &&
      event->type() == QEvent::MouseButtonDblClick) {
    // The row under the pointer is the focused one, whatever the press before did.
    const QModelIndex hit =
        cxGrid1DBTableView1->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (hit.isValid())
      cxGrid1DBTableView1->selectionModel()->setCurrentIndex(
          hit, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    cxGrid1DBTableView1DblClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
