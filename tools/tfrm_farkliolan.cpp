/*
 * Lets the user pick one of the values already stored in a field, with the table and field taken
 * from farkliolan::tabloadi and farkliolan::alanadi, which must be set before the dialog is shown.
 * On each non-spontaneous show, FormShow fills T_ARA with the values bound to the current :SIRKET;
 * typing in edt_ara re-queries with a narrowing text, and the context menu widens the list to all
 * companies or back to all entered values. dosya_ara_modal runs the dialog and returns the picked
 * row's value, or "-1" when it is not accepted.
 */
#include "tfrm_farkliolan.h"

#include "database.h"
#include "finder_model.h"
#include "finder_queries.h"
#include "modal_run.h"
#include "shared_values.h"
#include "window_placement.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace farkliolan {
// Read when the dialog is shown and by every query; either being empty skips the initial load, and
// a pair that knownSource does not recognise queries nothing.
QString tabloadi;
QString alanadi;
}  // namespace farkliolan

namespace {
// Used both as the model's object name and as the query name passed to db_.read.
const QString kQueryName = QStringLiteral("T_ARA");

Bindings companyBinding() { return {{QStringLiteral(":SIRKET"), shared().SIRKET}}; }
}  // namespace

// Only the listed title-bar hints are shown, since CustomizeWindowHint turns the others off.
Tfrm_farkliolan::Tfrm_farkliolan(Database& db, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      db_(db) {
  setObjectName(QStringLiteral("frm_farkliolan"));
  setWindowTitle(QStringLiteral("GİRİLMİŞ DEĞERLER BULMA"));
  buildControls();
  // Resized before centring so that the centring uses the final size.
  resize(390, 510);
  centreOnScreen(this);
}

Tfrm_farkliolan::~Tfrm_farkliolan() = default;

void Tfrm_farkliolan::buildControls() {
  auto* layout = new QVBoxLayout(this);

  auto* searchBar = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Ara"), this);
  label->setObjectName(QStringLiteral("Label1"));
  edt_ara = new QLineEdit(this);
  edt_ara->setObjectName(QStringLiteral("edt_ara"));
  label->setBuddy(edt_ara);
  searchBar->addWidget(label);
  searchBar->addWidget(edt_ara, 1);
  layout->addLayout(searchBar);

  T_ARA = new FinderModel(this);
  T_ARA->setObjectName(kQueryName);
  DBGrid1 = new QTableView(this);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->setModel(T_ARA);
  // Read-only, whole-row, single selection: the current row is the one value returned.
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->setTabKeyNavigation(false);
  DBGrid1->verticalHeader()->hide();
  DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
  DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  DBGrid1->horizontalHeader()->setHighlightSections(false);
  DBGrid1->horizontalHeader()->setSectionsClickable(false);
  // The picked row stays marked while the search box has the focus.
  QPalette palette = DBGrid1->palette();
  for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  DBGrid1->setPalette(palette);
  // Any double-click on the grid's rows area picks the current row, as on an empty spot.
  DBGrid1->viewport()->installEventFilter(this);
  layout->addWidget(DBGrid1, 1);

  auto* allCompanies = new QAction(QStringLiteral("Tüm Şirketlerdeki  Kayıtları Göster"), DBGrid1);
  allCompanies->setObjectName(QStringLiteral("mirketlerdekiKaytlarGster1"));
  auto* allEntered = new QAction(QStringLiteral("Tüm Girilmişleri Göster"), DBGrid1);
  allEntered->setObjectName(QStringLiteral("mGirilmileriGster1"));
  DBGrid1->addActions({allCompanies, allEntered});
  DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);

  auto* buttonBar = new QHBoxLayout;
  OKBtn = new QPushButton(QStringLiteral("Evet"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  // As default button, Enter in the search box accepts the dialog with the current row.
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Hayır"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  buttonBar->addStretch(1);
  buttonBar->addWidget(OKBtn);
  buttonBar->addWidget(CancelBtn);
  layout->addLayout(buttonBar);

  setTabOrder(edt_ara, DBGrid1);
  setTabOrder(DBGrid1, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
  edt_ara->setFocus();

  // Every change of the search text runs a database query.
  connect(edt_ara, &QLineEdit::textChanged, this, &Tfrm_farkliolan::edt_araChange);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(allCompanies, &QAction::triggered, this,
          &Tfrm_farkliolan::mirketlerdekiKaytlarGster1Click);
  connect(allEntered, &QAction::triggered, this, &Tfrm_farkliolan::mGirilmileriGster1Click);
}

QString Tfrm_farkliolan::dosya_ara_modal() {
  // "-1" marks anything but acceptance; an accepted dialog may still return an empty string when
  // no result is open or the value is null.
  if (runModal(*this) != Accepted) return QStringLiteral("-1");
  return currentValue();
}

QString Tfrm_farkliolan::currentValue() const {
  if (!T_ARAOpen) return {};
  // The value is read by field name from the current row of the loaded rows.
  const QVariant value = T_ARA->rows().value(DBGrid1->currentIndex().row(), farkliolan::alanadi);
  return value.isNull() ? QString() : value.toString();
}

void Tfrm_farkliolan::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as restoring the window, so the
  // query runs only when the program shows the dialog.
  if (!event->spontaneous()) FormShow();
}

bool Tfrm_farkliolan::eventFilter(QObject* watched, QEvent* event) {
  // Returning true consumes the double-click so the view never handles it itself.
  if (watched == DBGrid1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    DBGrid1DblClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void Tfrm_farkliolan::openT_ARA(QString (*statement)(const finder::Source&),
                                const Bindings& values) {
  // Cleared first, so an unknown source or a failed read leaves an empty grid and currentValue
  // returns empty.
  T_ARA->setRows({});
  T_ARAOpen = false;
  const auto source = finder::knownSource(farkliolan::tabloadi, farkliolan::alanadi);
  if (!source) return;
  auto rows = db_.read(kQueryName, statement(*source), values);
  if (!rows) return;  // the connection's error handler has told the user
  T_ARA->setRows(std::move(*rows));
  T_ARAOpen = true;
  DBGrid1->setColumnWidth(0, 220);  // room for a 20-letter value beside the count
  // Selecting the first row gives currentValue a row to read even if the user never clicks.
  if (T_ARA->rowCount() > 0) DBGrid1->setCurrentIndex(T_ARA->index(0, 0));
}

void Tfrm_farkliolan::FormShow() {
  if (farkliolan::tabloadi.isEmpty() || farkliolan::alanadi.isEmpty()) return;
  openT_ARA(finder::memberValuesSql, companyBinding());
}

void Tfrm_farkliolan::edt_araChange() {
  const QString text = edt_ara->text();
  // An empty text keeps the last result; "Tüm Girilmişleri Göster" widens the list again.
  if (!text.isEmpty()) {
    // The company binding plus the narrowing text; the whole result is replaced, not filtered in
    // place.
    Bindings values = companyBinding();
    values.append({QStringLiteral(":ARA"), finder::narrowingText(text)});
    openT_ARA(finder::narrowedValuesSql, values);
  }
  followSearchFocus();
}

void Tfrm_farkliolan::followSearchFocus() {
  if (!T_ARAOpen) return;
  // Same letters, same case: "ford" does not jump to the row FORD.
  if (T_ARA->rowCount() > 0 && currentValue() == edt_ara->text()) DBGrid1->setFocus();
  // With no rows, focus stays in the search box so the text can be corrected.
  if (T_ARA->rowCount() == 0) edt_ara->setFocus();
}

void Tfrm_farkliolan::DBGrid1DblClick() { accept(); }

void Tfrm_farkliolan::mirketlerdekiKaytlarGster1Click() {
  // No bindings: this query is not limited to one company.
  openT_ARA(finder::allCompaniesValuesSql, {});
}

void Tfrm_farkliolan::mGirilmileriGster1Click() {
  openT_ARA(finder::memberValuesQualifiedSql, companyBinding());
}
