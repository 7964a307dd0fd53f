/*
 * Lets the user choose a format, a file and the columns of the vehicle list, then writes the
 * list's whole result on a worker thread. Pressing Aktar while the list still loads only remembers
 * that load; loadEnded() starts writing once it ends, and only if the same load ended without a
 * failure. Writing hands the fields, rows, chosen columns and settings to exportRows on a
 * std::thread, shared with it through a progress object, a result and a done flag that a 50 ms
 * timer polls. Cancel first drops a wait, then asks a running export to stop, and only then
 * closes; the destructor cancels and joins a thread still running.
 */
#include "export_dialog.h"

#include "dialogs.h"
#include "vehicle_fields.h"
#include "vehicle_list_model.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Each item's data is the enum as an int, which format() reads back; the first entry, XLSX, is the
// one selected at start, matching the default Araclar.xlsx name.
const QList<QPair<ExportFormat, QString>> kFormats{
    {ExportFormat::Xlsx, QStringLiteral("Excel Çalışma Kitabı (XLSX)")},
    {ExportFormat::Csv, QStringLiteral("CSV (noktalı virgülle ayrılmış)")},
    {ExportFormat::Html, QStringLiteral("HTML Tablosu")},
    {ExportFormat::Sql, QStringLiteral("SQL Betiği (INSERT)")}};

}  // namespace

ExportDialog::ExportDialog(VehicleListModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("QExport4Dialog1"));
  setWindowTitle(QStringLiteral("Dışa Aktar"));

  cmb_format = new QComboBox(this);
  cmb_format->setObjectName(QStringLiteral("cmb_format"));
  for (const auto& [format, title] : kFormats) cmb_format->addItem(title, int(format));

  edt_dosya = new QLineEdit(this);
  edt_dosya->setObjectName(QStringLiteral("edt_dosya"));
  edt_dosya->setText(QDir(QDir::homePath()).filePath(QStringLiteral("Araclar.xlsx")));
  auto* btn_dosyasec = new QToolButton(this);
  btn_dosyasec->setObjectName(QStringLiteral("btn_dosyasec"));
  btn_dosyasec->setText(QStringLiteral("..."));
  btn_dosyasec->setToolTip(QStringLiteral("Dosya Seç"));
  connect(btn_dosyasec, &QToolButton::clicked, this, &ExportDialog::btn_dosyasecClick);
  // activated fires only on the user's choice, not on setCurrentIndex, so setFormat's own index
  // change does not call it again.
  connect(cmb_format, &QComboBox::activated, this, [this] { setFormat(format()); });

  auto* file = new QHBoxLayout;
  file->addWidget(edt_dosya, 1);
  file->addWidget(btn_dosyasec);
  auto* top = new QFormLayout;
  top->addRow(QStringLiteral("Biçim:"), cmb_format);
  top->addRow(QStringLiteral("Dosya:"), file);

  lst_alanlar = new QListWidget(this);
  lst_alanlar->setObjectName(QStringLiteral("lst_alanlar"));
  // Before the first rows the model may have no fields and the list stays empty; rowsInserted and
  // loadEnded fill it later.
  fillFields();
  auto* all = new QPushButton(QStringLiteral("Tümünü Seç"), this);
  auto* none = new QPushButton(QStringLiteral("Hiçbirini Seçme"), this);
  // Without autoDefault these buttons do not become the default when focused, so Enter still
  // presses Aktar.
  for (QPushButton* b : {all, none}) b->setAutoDefault(false);
  const auto checkAll = [this](Qt::CheckState state) {
    for (int i = 0; i < lst_alanlar->count(); ++i) lst_alanlar->item(i)->setCheckState(state);
  };
  connect(all, &QPushButton::clicked, this, [=] { checkAll(Qt::Checked); });
  connect(none, &QPushButton::clicked, this, [=] { checkAll(Qt::Unchecked); });
  auto* columnButtons = new QHBoxLayout;
  columnButtons->addWidget(all);
  columnButtons->addWidget(none);
  columnButtons->addStretch();
  auto* columnsBox = new QGroupBox(QStringLiteral("Aktarılacak Alanlar"), this);
  auto* columnsLayout = new QVBoxLayout(columnsBox);
  columnsLayout->addWidget(lst_alanlar);
  columnsLayout->addLayout(columnButtons);

  auto* formatsBox = new QGroupBox(QStringLiteral("Biçim Ayarları"), this);
  auto* formats = new QFormLayout(formatsBox);
  // The settings are only shown, in quotes so that an empty or a blank separator is visible;
  // settings_ goes unchanged into every job.
  const auto show = [&](const QString& label, const QString& value) {
    auto* shown = new QLabel(QStringLiteral("\"%1\"").arg(value), formatsBox);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    formats->addRow(label, shown);
  };
  show(QStringLiteral("Ondalık ayırıcı:"), settings_.decimalSeparator);
  show(QStringLiteral("Binlik ayırıcı:"), settings_.thousandSeparator);
  show(QStringLiteral("Tarih ayırıcı:"), settings_.dateSeparator);
  show(QStringLiteral("Saat ayırıcı:"), settings_.timeSeparator);
  show(QStringLiteral("Tamsayı biçimi:"), settings_.integerFormat);
  show(QStringLiteral("Ondalıklı sayı biçimi:"), settings_.floatFormat);
  show(QStringLiteral("Tarih biçimi:"), settings_.dateFormat);
  show(QStringLiteral("Saat biçimi:"), settings_.timeFormat);
  show(QStringLiteral("Tarih-saat biçimi:"), settings_.dateTimeFormat);
  show(QStringLiteral("CSV ayırıcı:"), settings_.csvSeparator);
  show(QStringLiteral("Sayfa altlığı:"), settings_.pageFooter);
  show(QStringLiteral("Sayfa adı:"), settings_.sheetTitle);
  show(QStringLiteral("Tablo adı (SQL):"), settings_.tableName);

  auto* middle = new QHBoxLayout;
  middle->addWidget(columnsBox, 1);
  middle->addWidget(formatsBox);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setVisible(false);
  lbl_durum = new QLabel(this);
  lbl_durum->setObjectName(QStringLiteral("lbl_durum"));

  btn_aktar = new QPushButton(QStringLiteral("Aktar"), this);
  btn_aktar->setObjectName(QStringLiteral("btn_aktar"));
  btn_aktar->setDefault(true);
  btn_iptal = new QPushButton(QStringLiteral("İptal"), this);
  btn_iptal->setObjectName(QStringLiteral("btn_iptal"));
  btn_iptal->setAutoDefault(false);
  connect(btn_aktar, &QPushButton::clicked, this, &ExportDialog::btn_aktarClick);
  connect(btn_iptal, &QPushButton::clicked, this, &ExportDialog::btn_iptalClick);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lbl_durum, 1);
  buttons->addWidget(btn_aktar);
  buttons->addWidget(btn_iptal);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(middle, 1);
  layout->addWidget(progress_);
  layout->addLayout(buttons);
  resize(720, 520);

  poller_ = new QTimer(this);
  poller_->setInterval(50);
  connect(poller_, &QTimer::timeout, this, &ExportDialog::poll);
  connect(&model_, &VehicleListModel::loadFinished, this, &ExportDialog::loadEnded);
  // Opened before the list's first rows: the columns come with them.
  connect(&model_, &QAbstractItemModel::rowsInserted, this, [this] {
    if (lst_alanlar->count() == 0) fillFields();
  });
}

void ExportDialog::loadEnded() {
  // A load can end without inserting any rows, so the columns are filled here as well.
  if (lst_alanlar->count() == 0) fillFields();
  if (!awaited_) return;
  // The list may have given up the load (a newer one) or started it again after losing its
  // link: then the rows there are not the whole result the export was asked for.
  const bool whole = model_.load() == awaited_ && !model_.failure();
  awaited_.reset();
  btn_aktar->setEnabled(true);
  lbl_durum->clear();
  // After an incomplete load Aktar is enabled again and nothing is written.
  if (!whole) return dialogs().error(this, kLoadNotComplete);
  if (chosenFields().isEmpty())
    return dialogs().message(this, QStringLiteral("Aktarılacak Alan Seçilmedi"));
  // Aktar is disabled again because writing now starts.
  btn_aktar->setEnabled(false);
  startWriting();
}

void ExportDialog::fillFields() {
  // Each item keeps the field's model index in Qt::UserRole, so chosenFields gives model indexes
  // although the version column is skipped: with SURUM at index 3, the fourth item holds 4.
  for (int i = 0; i < model_.fields().size(); ++i) {
    // A member's view shows the row's version: the program's bookkeeping, not the vehicle's.
    if (model_.fields()[i].name.compare(vehicle::kVersionColumn, Qt::CaseInsensitive) == 0)
      continue;
    auto* item = new QListWidgetItem(model_.fields()[i].name, lst_alanlar);
    item->setData(Qt::UserRole, i);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
}

ExportDialog::~ExportDialog() {
  // A std::thread still joinable at destruction ends the program, so a running export is told to
  // stop and joined first.
  if (worker_) {
    progressState_->cancel = true;
    worker_->join();
  }
}

ExportFormat ExportDialog::format() const {
  return ExportFormat(cmb_format->currentData().toInt());
}

void ExportDialog::setFormat(ExportFormat format) {
  // The file-name suffix is replaced only for a non-empty box: /home/a/Araclar.yedek.xlsx keeps
  // Araclar.yedek and takes the new format's extension from exportExtension.
  cmb_format->setCurrentIndex(cmb_format->findData(int(format)));
  // The file name follows the chosen format.
  const QFileInfo file(edt_dosya->text());
  if (!edt_dosya->text().isEmpty())
    edt_dosya->setText(
        file.dir().filePath(file.completeBaseName() + u'.' + exportExtension(format)));
}

QString ExportDialog::fileName() const { return edt_dosya->text().trimmed(); }

void ExportDialog::setFileName(const QString& path) { edt_dosya->setText(path); }

QList<int> ExportDialog::chosenFields() const {
  // The checked items' model field indexes, in list order.
  QList<int> fields;
  for (int i = 0; i < lst_alanlar->count(); ++i)
    if (lst_alanlar->item(i)->checkState() == Qt::Checked)
      fields << lst_alanlar->item(i)->data(Qt::UserRole).toInt();
  return fields;
}

void ExportDialog::setFieldChecked(const QString& name, bool checked) {
  // Matches by shown name and sets every item with that name.
  for (int i = 0; i < lst_alanlar->count(); ++i)
    if (lst_alanlar->item(i)->text() == name)
      lst_alanlar->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void ExportDialog::btn_dosyasecClick() {
  const QString path =
      dialogs().saveFileName(this, QStringLiteral("Dosya Seç"), fileName(), exportFilter(format()));
  if (!path.isEmpty()) edt_dosya->setText(path);
}

void ExportDialog::btn_aktarClick() {
  // A further press while writing or waiting does nothing.
  if (isRunning() || awaited_) return;
  if (fileName().isEmpty()) return dialogs().message(this, QStringLiteral("Dosya Adı Boş Olamaz"));
  // Before the list's first rows the columns are not known yet: they are checked then.
  const bool columnsKnown = lst_alanlar->count() > 0;
  // An empty choice is let through only while the columns are not known yet and the list still
  // loads; loadEnded checks again after filling them, all checked.
  if (chosenFields().isEmpty() && (columnsKnown || !model_.loading()))
    return dialogs().message(this, QStringLiteral("Aktarılacak Alan Seçilmedi"));
  btn_aktar->setEnabled(false);
  if (model_.loading()) {
    // The export takes the whole result, not the rows that happen to be there.
    awaited_ = model_.load();
    lbl_durum->setText(QStringLiteral("Liste yükleniyor..."));
    return;
  }
  startWriting();
}

void ExportDialog::startWriting() {
  ExportSource source;
  source.fields = model_.fields();
  source.rows = model_.queryRows();
  source.keep = model_.load();
  ExportJob job;
  // The job holds its own copies of format, path, chosen fields and settings, so changes in the
  // dialog after this point do not reach the running export.
  job.format = format();
  job.path = fileName();
  job.fields = chosenFields();
  job.settings = settings_;

  total_ = qint64(source.rows.size());
  // The maximum is at least 1, since a range of 0 to 0 makes QProgressBar show a busy bar: an
  // empty result gets 0 to 1.
  progress_->setRange(0, int(qMax<qint64>(total_, 1)));
  progress_->setValue(0);
  progress_->setVisible(true);
  lbl_durum->setText(QStringLiteral("Aktarılıyor..."));
  // New shared state for each run; the thread holds its own shared pointers to it.
  progressState_ = std::make_shared<ExportProgress>();
  result_ = std::make_shared<ExportResult>();
  done_ = std::make_shared<std::atomic<bool>>(false);
  worker_ = std::make_unique<std::thread>(
      [source = std::move(source), job, progress = progressState_, result = result_, done = done_] {
        *result = exportRows(source, job, progress.get());
        // The release store pairs with poll's acquire load, so once poll sees true, the result the
        // thread wrote is visible to it.
        done->store(true, std::memory_order_release);
      });
  poller_->start();
}

void ExportDialog::poll() {
  // Progress is read relaxed because it only feeds the bar; only the done flag orders the result.
  progress_->setValue(int(progressState_->rowsDone.load(std::memory_order_relaxed)));
  if (!done_->load(std::memory_order_acquire)) return;
  poller_->stop();
  // The done flag is the thread's last step, so join returns almost at once.
  worker_->join();
  worker_.reset();
  const ExportResult result = *result_;
  progress_->setVisible(false);
  btn_aktar->setEnabled(true);
  // finished is emitted for every outcome before it is handled; only Done closes the dialog
  // through accept().
  Q_EMIT finished(result);
  switch (result.outcome) {
    case ExportResult::Done:
      lbl_durum->setText(QStringLiteral("Aktarım tamamlandı."));
      accept();
      return;
    case ExportResult::Cancelled:
      lbl_durum->setText(QStringLiteral("Aktarım iptal edildi."));
      return;
    case ExportResult::Failed:
      lbl_durum->clear();
      dialogs().error(this,
                      QStringLiteral("Dosya yazılamadı: %1\n%2").arg(fileName(), result.error));
      return;
  }
}

void ExportDialog::btn_iptalClick() {
  // One press undoes one thing: a wait for the load, else a running export, and only when neither
  // is there does the dialog close.
  if (awaited_) {
    awaited_.reset();
    btn_aktar->setEnabled(true);
    lbl_durum->clear();
    return;
  }
  if (isRunning()) {
    // This only sets the flag; poll reports Cancelled once the thread has stopped.
    progressState_->cancel = true;
    return;
  }
  QDialog::reject();
}

void ExportDialog::reject() {
  // Esc or the title bar while writing stops the export first.
  if (isRunning() || awaited_) return btn_iptalClick();
  QDialog::reject();
}
