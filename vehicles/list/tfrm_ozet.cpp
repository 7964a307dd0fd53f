#include "tfrm_ozet.h"

#include "clock.h"
#include "database.h"
#include "regional_text.h"
#include "shared_values.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QValueAxis>

namespace {

const QString kComponent = QStringLiteral("qry_ozet");
const QString kNoCurrency = QStringLiteral("belirtilmemiş");

// The currency as the table and the choice box name it; "(belirtilmemiş)" when none was given.
QString currencyCaption(const QString& currency) {
  return currency.isEmpty() ? u'(' + kNoCurrency + u')' : currency;
}

// Amounts as the list's footer writes them, with the thousands grouped for reading.
QString amountText(double value) { return QLocale().toString(value, 'f', 2); }

QChartView* chartView(QChart* chart, QWidget* parent) {
  chart->setAnimationOptions(QChart::NoAnimation);
  // Axis numbers and bar values in the regional form, thousands grouped (1.250.000).
  chart->setLocale(QLocale());
  chart->setLocalizeNumbers(true);
  chart->legend()->setAlignment(Qt::AlignBottom);
  auto* view = new QChartView(chart, parent);
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumSize(420, 260);
  return view;
}

// The share of the value axis kept free for the values written beside the bars.
constexpr double kLabelRoom = 0.1;

// Each bar's value written along it from its base: a thin bar of twelve months' three series
// still has room for a long amount that way, and a tall one never pushes it out of the chart.
void showValuesAlongBars(QBarSeries* series) {
  series->setLabelsVisible(true);
  series->setLabelsPosition(QAbstractBarSeries::LabelsInsideBase);
  series->setLabelsAngle(-90);
  series->setLabelsPrecision(15);  // whole amounts in full, never "1.7665e+07"
  for (QBarSet* set : series->barSets()) {
    QFont font = set->labelFont();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    set->setLabelFont(font);
    set->setLabelColor(QColor(40, 40, 40));  // dark on the chart's light ground
  }
}

// Replaces the chart's series and axes by `series` over `categories`, under the axis title
// `unit`.
void fill(QChart* chart, QBarSeries* series, const QStringList& categories, const QString& unit) {
  chart->removeAllSeries();
  for (QAbstractAxis* axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
  chart->addSeries(series);
  auto* x = new QBarCategoryAxis(chart);
  x->append(categories);
  x->setTitleText(unit);
  chart->addAxis(x, Qt::AlignBottom);
  series->attachAxis(x);
  // The axis spans the values and zero; an empty chart still gets a range to draw.
  double least = 0, most = 0;
  for (const QBarSet* set : series->barSets())
    for (int i = 0; i < set->count(); ++i) {
      least = qMin(least, set->at(i));
      most = qMax(most, set->at(i));
    }
  if (most <= least) most = least + 1;
  // Room above and below the bars for their values.
  if (series->isLabelsVisible()) {
    const double room = (most - least) * kLabelRoom;
    most += room;
    if (least < 0) least -= room;
  }
  auto* y = new QValueAxis(chart);
  y->setLabelFormat(QStringLiteral("%.0f"));
  y->setRange(least, most);
  y->applyNiceNumbers();
  chart->addAxis(y, Qt::AlignLeft);
  series->attachAxis(y);
}

}  // namespace

Tfrm_ozet::Tfrm_ozet(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
  setObjectName(QStringLiteral("frm_ozet"));
  setWindowTitle(QStringLiteral("Galvora - ") + kTitle);
  resize(1100, 700);

  lbl_stok = new QLabel(this);
  lbl_stok->setObjectName(QStringLiteral("lbl_stok"));
  grd_stok = new QTableWidget(0, 3, this);
  grd_stok->setObjectName(QStringLiteral("grd_stok"));
  grd_stok->setHorizontalHeaderLabels({QStringLiteral("PARA BİRİMİ"), QStringLiteral("ARAÇ"),
                                       QStringLiteral("STOKTAKİ TUTAR (ALIŞ)")});
  grd_stok->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grd_stok->verticalHeader()->hide();
  grd_stok->horizontalHeader()->setStretchLastSection(true);

  lbl_tarihsiz = new QLabel(this);
  lbl_tarihsiz->setObjectName(QStringLiteral("lbl_tarihsiz"));
  lbl_tarihsiz->setWordWrap(true);
  lbl_tarihsiz->hide();

  ageChart_ = new QChart;
  ageChart_->setTitle(QStringLiteral("Stoktaki araçların stok günü"));
  monthChart_ = new QChart;
  monthChart_->setTitle(QStringLiteral("Son 12 ay: alış, satış ve kâr"));
  cmb_parabirimi = new QComboBox(this);
  cmb_parabirimi->setObjectName(QStringLiteral("cmb_parabirimi"));
  connect(cmb_parabirimi, &QComboBox::activated, this,
          [this](int index) { showCurrency(cmb_parabirimi->itemData(index).toString()); });

  auto* currencyRow = new QHBoxLayout;
  currencyRow->addWidget(new QLabel(QStringLiteral("Para birimi:"), this));
  currencyRow->addWidget(cmb_parabirimi);
  currencyRow->addStretch(1);

  // The stock and its ages on top, the twelve months across the whole width below.
  auto* layout = new QGridLayout(this);
  layout->addWidget(lbl_stok, 0, 0);
  layout->addWidget(grd_stok, 1, 0);
  layout->addWidget(chartView(ageChart_, this), 0, 1, 2, 1);
  layout->addWidget(lbl_tarihsiz, 2, 1);
  layout->addLayout(currencyRow, 3, 0, 1, 2);
  layout->addWidget(chartView(monthChart_, this), 4, 0, 1, 2);
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(1, 2);
  layout->setRowStretch(1, 1);
  layout->setRowStretch(4, 1);
}

bool Tfrm_ozet::reload() {
  auto read = overview::read(db_, kComponent, shared().SIRKET, today());
  figures_ = read ? *read : overview::Figures{};
  if (!read) {
    const QDate thisMonth(today().year(), today().month(), 1);
    for (int i = 11; i >= 0; --i) figures_.months << thisMonth.addMonths(-i);
  }

  lbl_stok->setText(QStringLiteral("Stoktaki araç: %1").arg(figures_.stockVehicles));
  grd_stok->setRowCount(0);
  for (auto it = figures_.stock.cbegin(); it != figures_.stock.cend(); ++it) {
    const int row = grd_stok->rowCount();
    grd_stok->insertRow(row);
    grd_stok->setItem(row, 0, new QTableWidgetItem(currencyCaption(it.key())));
    auto* count = new QTableWidgetItem(QString::number(it->vehicles));
    count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grd_stok->setItem(row, 1, count);
    auto* amount = new QTableWidgetItem(amountText(it->amount));
    amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grd_stok->setItem(row, 2, amount);
  }
  grd_stok->resizeColumnsToContents();

  // The currencies of the stock and of the twelve months; the one with most vehicles first.
  QStringList currencies = figures_.monthly.keys();
  for (const QString& c : figures_.stock.keys())
    if (!currencies.contains(c)) currencies << c;
  const auto weight = [this](const QString& c) {
    qlonglong n = figures_.stock.value(c).vehicles;
    for (const overview::Month& m : figures_.monthly.value(c)) n += m.purchases + m.sales;
    return n;
  };
  std::stable_sort(currencies.begin(), currencies.end(),
                   [&](const QString& a, const QString& b) { return weight(a) > weight(b); });
  // The currency shown stays shown when it is still there ("" is a currency too: none given).
  const QVariant shown = cmb_parabirimi->currentData();
  cmb_parabirimi->clear();
  for (const QString& c : currencies) cmb_parabirimi->addItem(currencyCaption(c), c);
  const int keep = shown.isValid() ? cmb_parabirimi->findData(shown) : -1;
  cmb_parabirimi->setCurrentIndex(keep >= 0 ? keep : 0);

  showAges();
  showMonths();
  return bool(read);
}

void Tfrm_ozet::showCurrency(const QString& currency) {
  const int index = cmb_parabirimi->findData(currency);
  if (index >= 0) cmb_parabirimi->setCurrentIndex(index);
  showMonths();
}

void Tfrm_ozet::showAges() {
  auto* set = new QBarSet(QStringLiteral("Araç"));
  QStringList bands;
  for (int band = 0; band < overview::kAgeBands; ++band) {
    *set << double(figures_.ageBands[band]);
    bands << overview::ageBandCaption(band);
  }
  auto* series = new QBarSeries;
  series->append(set);
  series->setLabelsVisible(true);
  fill(ageChart_, series, bands, QStringLiteral("gün"));
  // The stock count covers every vehicle; the histogram only those with a date to count from.
  qlonglong dated = 0;
  for (qlonglong band : figures_.ageBands) dated += band;
  const qlonglong undated = figures_.stockVehicles - dated;
  lbl_tarihsiz->setVisible(undated > 0);
  lbl_tarihsiz->setText(
      QStringLiteral("Alış tarihi ve kayıt tarihi olmayan %1 araç stok günü grafiğinde yok: "
                     "stok günü bu tarihlerden sayılır.")
          .arg(undated));
}

void Tfrm_ozet::showMonths() {
  const QString currency = cmb_parabirimi->currentData().toString();
  const QList<overview::Month> months =
      figures_.monthly.value(currency, QList<overview::Month>(figures_.months.size()));
  auto* bought = new QBarSet(QStringLiteral("Alış"));
  auto* sold = new QBarSet(QStringLiteral("Satış"));
  auto* profit = new QBarSet(QStringLiteral("Kâr"));
  QStringList categories;
  for (int i = 0; i < figures_.months.size(); ++i) {
    const overview::Month m = months.value(i);
    *bought << m.purchased;
    *sold << m.sold;
    *profit << m.profit;
    categories << figures_.months[i].toString(QStringLiteral("MM.yyyy"));
  }
  auto* series = new QBarSeries;
  series->append({bought, sold, profit});
  showValuesAlongBars(series);
  fill(monthChart_, series, categories, QStringLiteral("ay"));
  const QString shown = !cmb_parabirimi->count() ? QStringLiteral("kayıt yok")
                        : currency.isEmpty()     ? QStringLiteral("para birimi ") + kNoCurrency
                                                 : currency;
  monthChart_->setTitle(QStringLiteral("Son 12 ay: alış, satış ve kâr (%1)").arg(shown));
}
