/*
 * Edits one report template in a dialog: the text on the left, a background-rendered view beside
 * it, a list of data columns to insert and page controls bound to the text's page setup. Typing
 * only restarts a single-shot timer; when it fires, renderText hands the text to mem_gorunum,
 * whose rendered signal brings back a ViewSummary that showSummary copies into page_, unknown_,
 * the page controls and the status label. Changing a page control goes the other way:
 * pageFromControls builds a PageSetup, withPageSetup rewrites the text, and that edit flows
 * through the same timer and render. page_ is therefore always the setup from the last text that
 * parsed.
 */
#include "template_designer.h"

#include "dialogs.h"
#include "report_preview.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Appended after every named size, so its index equals kNamedPageSizes.size(); pageFromControls
// treats any index outside the named range as a size taken from the width and height boxes.
const QString kCustomPaper = QStringLiteral("Özel");

// One decimal and a " mm" suffix; values set outside [minimum, maximum] are clamped by the spin
// box, so a page read from the text shows clamped if it lies outside the report limits.
QDoubleSpinBox* millimetreBox(double minimum, double maximum, QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  box->setRange(minimum, maximum);
  box->setDecimals(1);
  box->setSuffix(QStringLiteral(" mm"));
  return box;
}

}  // namespace

// A Missing file opens the new-template text under the requested path, so saving creates it; any
// other state that did not load shows the file's message and returns nullptr, which the caller
// must check.
std::unique_ptr<TemplateDesigner> TemplateDesigner::open(const QString& path,
                                                         const report::DataSet& data,
                                                         QWidget* parent) {
  const report::TemplateFile file = report::TemplateFile::load(path);
  if (file.state == report::TemplateFile::State::Missing)
    return std::make_unique<TemplateDesigner>(file.path, report::newTemplateText(), data, parent);
  if (!file.loaded()) {
    dialogs().error(parent, file.message());
    return nullptr;
  }
  return std::make_unique<TemplateDesigner>(file.path, file.text, data, parent);
}

// data_ is set in the initializer list before buildControls, because buildFieldPanel fills the
// column list from it.
TemplateDesigner::TemplateDesigner(const QString& path, const QString& text, report::DataSet data,
                                   QWidget* parent)
    : QDialog(parent), path_(path), data_(std::move(data)) {
  setObjectName(QStringLiteral("frm_RaporDizayn"));
  buildControls();
  mem_sablon->setPlainText(text);
  mem_sablon->document()->setModified(false);
  // The page controls and unknown fields are right from the start; the view follows.
  report::ViewSummary summary;
  // Parsed here on the GUI thread; fill is run only for its unknown list. On a parse error page_
  // stays default-constructed and showSummary shows only the error.
  report::ParsedTemplate parsed = report::parseTemplate(text);
  if (parsed.ok()) {
    summary.page = parsed.page;
    summary.unknown = report::fill(text, parsed, data_).unknown;
  } else {
    summary.error = parsed.error;
  }
  showSummary(summary);
  renderText();
  // Each keystroke restarts this single-shot timer, so the render runs once, kRenderPauseMs after
  // the last keystroke rather than once per key.
  renderPause_.setSingleShot(true);
  renderPause_.setInterval(kRenderPauseMs);
  connect(&renderPause_, &QTimer::timeout, this, &TemplateDesigner::renderText);
  connect(mem_gorunum, &TemplateView::rendered, this, &TemplateDesigner::showSummary);
  connect(mem_sablon, &QPlainTextEdit::textChanged, this, &TemplateDesigner::textChanged);
  // Keeps the [*] marker in the title in step with the document, including undo back to the saved
  // text and setModified(false) after a save.
  connect(mem_sablon->document(), &QTextDocument::modificationChanged, this,
          &TemplateDesigner::updateTitle);
  updateTitle();
  // Without a primary screen the dialog keeps its default size.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    resize(screen->availableGeometry().size() * 0.9);
}

void TemplateDesigner::buildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(this);
  mem_sablon = new QPlainTextEdit(splitter);
  mem_sablon->setObjectName(QStringLiteral("mem_sablon"));
  mem_sablon->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
  // No wrapping, so the editor's lines match the template's lines one to one.
  mem_sablon->setLineWrapMode(QPlainTextEdit::NoWrap);
  mem_gorunum = new TemplateView(splitter);
  mem_gorunum->setObjectName(QStringLiteral("mem_gorunum"));
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);

  auto* middle = new QHBoxLayout;
  middle->addWidget(buildFieldPanel());
  middle->addWidget(splitter, 1);
  middle->addWidget(buildPagePanel());
  layout->addLayout(middle, 1);

  auto* bottom = new QHBoxLayout;
  lbl_durum = new QLabel(this);
  lbl_durum->setObjectName(QStringLiteral("lbl_durum"));
  lbl_durum->setWordWrap(true);
  bottom->addWidget(lbl_durum, 1);
  btn_onizle = new QPushButton(QStringLiteral("Önizle"), this);
  btn_kaydet = new QPushButton(QStringLiteral("Kaydet"), this);
  btn_kapat = new QPushButton(QStringLiteral("Kapat"), this);
  // setAutoDefault(false) keeps any of these buttons from becoming the dialog's default, so Enter
  // in a page control does not click preview, save or close.
  for (auto [button, name] : {std::pair{btn_onizle, "btn_onizle"},
                              {btn_kaydet, "btn_kaydet"},
                              {btn_kapat, "btn_kapat"}}) {
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    bottom->addWidget(button);
  }
  layout->addLayout(bottom);
  connect(btn_onizle, &QPushButton::clicked, this, &TemplateDesigner::btn_onizleClick);
  connect(btn_kaydet, &QPushButton::clicked, this, &TemplateDesigner::btn_kaydetClick);
  // Closing goes through the reject override, which asks before discarding unsaved changes.
  connect(btn_kapat, &QPushButton::clicked, this, &TemplateDesigner::reject);
}

QWidget* TemplateDesigner::buildFieldPanel() {
  auto* panel = new QGroupBox(report::kDataSetName, this);
  auto* layout = new QVBoxLayout(panel);
  lst_alanlar = new QListWidget(panel);
  lst_alanlar->setObjectName(QStringLiteral("lst_alanlar"));
  lst_alanlar->addItems(data_.columns);
  lst_alanlar->setToolTip(QStringLiteral("Çift tıklayınca alan imlecin yerine eklenir."));
  btn_alanekle = new QPushButton(QStringLiteral("Alan Ekle"), panel);
  btn_alanekle->setObjectName(QStringLiteral("btn_alanekle"));
  btn_alanekle->setAutoDefault(false);
  layout->addWidget(lst_alanlar, 1);
  layout->addWidget(btn_alanekle);
  panel->setFixedWidth(230);
  connect(btn_alanekle, &QPushButton::clicked, this, &TemplateDesigner::btn_alanekleClick);
  // Activation (double-click or Enter on an item) uses the same slot, which inserts the list's
  // current item.
  connect(lst_alanlar, &QListWidget::itemActivated, this, &TemplateDesigner::btn_alanekleClick);
  return panel;
}

// The paper combo holds the named sizes in kNamedPageSizes order and then kCustomPaper, so combo
// index i is kNamedPageSizes[i]; the orientation combo's index 0 is portrait and 1 landscape,
// which showPageSetup and pageFromControls both rely on.
QWidget* TemplateDesigner::buildPagePanel() {
  auto* panel = new QWidget(this);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new QGroupBox(QStringLiteral("Sayfa"), panel);
  auto* form = new QFormLayout(page);
  cmb_kagit = new QComboBox(page);
  for (const report::NamedPageSize& paper : report::kNamedPageSizes)
    cmb_kagit->addItem(QLatin1String(paper.name));
  cmb_kagit->addItem(kCustomPaper);
  edt_genislik = millimetreBox(report::kMinPageMm, report::kMaxPageMm, page);
  edt_yukseklik = millimetreBox(report::kMinPageMm, report::kMaxPageMm, page);
  cmb_yon = new QComboBox(page);
  cmb_yon->addItems({QStringLiteral("Dikey"), QStringLiteral("Yatay")});
  edt_ust = millimetreBox(0, report::kMaxMarginMm, page);
  edt_alt = millimetreBox(0, report::kMaxMarginMm, page);
  edt_sol = millimetreBox(0, report::kMaxMarginMm, page);
  edt_sag = millimetreBox(0, report::kMaxMarginMm, page);
  edt_yazitipi = new QLineEdit(page);
  edt_yaziboyu = new QSpinBox(page);
  edt_yaziboyu->setRange(report::kMinFontPixels, report::kMaxFontPixels);
  edt_yaziboyu->setSuffix(QStringLiteral(" px"));
  struct Row {
    QWidget* control;
    const char* name;
    const char* caption;
  };
  const Row rows[] = {{cmb_kagit, "cmb_kagit", "Kağıt"},
                      {edt_genislik, "edt_genislik", "Genişlik"},
                      {edt_yukseklik, "edt_yukseklik", "Yükseklik"},
                      {cmb_yon, "cmb_yon", "Yön"},
                      {edt_ust, "edt_ust", "Üst Boşluk"},
                      {edt_alt, "edt_alt", "Alt Boşluk"},
                      {edt_sol, "edt_sol", "Sol Boşluk"},
                      {edt_sag, "edt_sag", "Sağ Boşluk"},
                      {edt_yazitipi, "edt_yazitipi", "Yazı Tipi"},
                      {edt_yaziboyu, "edt_yaziboyu", "Yazı Boyu"}};
  for (const Row& row : rows) {
    row.control->setObjectName(QLatin1String(row.name));
    form->addRow(QString::fromUtf8(row.caption), row.control);
  }
  layout->addWidget(page);

  auto* unknown = new QGroupBox(QStringLiteral("Bilinmeyen Alanlar"), panel);
  auto* unknownLayout = new QVBoxLayout(unknown);
  lst_bilinmeyen = new QListWidget(unknown);
  lst_bilinmeyen->setObjectName(QStringLiteral("lst_bilinmeyen"));
  lst_bilinmeyen->setToolTip(QStringLiteral("Bu alanlar veri kümesinde yok; boş basılır."));
  unknownLayout->addWidget(lst_bilinmeyen);
  layout->addWidget(unknown, 1);
  panel->setFixedWidth(260);

  // activated fires only on a user choice, but the spin boxes' valueChanged also fires on
  // setValue, which is why showPageSetup blocks their signals.
  for (QComboBox* box : {cmb_kagit, cmb_yon})
    connect(box, &QComboBox::activated, this, &TemplateDesigner::pageControlsChanged);
  for (QDoubleSpinBox* box : {edt_genislik, edt_yukseklik, edt_ust, edt_alt, edt_sol, edt_sag})
    connect(box, &QDoubleSpinBox::valueChanged, this, &TemplateDesigner::pageControlsChanged);
  connect(edt_yaziboyu, &QSpinBox::valueChanged, this, &TemplateDesigner::pageControlsChanged);
  // editingFinished applies the font once when editing ends, not on every letter, since each
  // change rewrites the whole text.
  connect(edt_yazitipi, &QLineEdit::editingFinished, this, &TemplateDesigner::pageControlsChanged);
  return panel;
}

QString TemplateDesigner::text() const { return mem_sablon->toPlainText(); }

bool TemplateDesigner::isModified() const { return mem_sablon->document()->isModified(); }

QStringList TemplateDesigner::unknownFields() const { return unknown_; }

void TemplateDesigner::updateTitle() {
  setWindowTitle(QStringLiteral("Rapor Dizaynı - %1[*]").arg(QFileInfo(path_).fileName()));
  setWindowModified(isModified());
}

// Runs on every keystroke: nothing but the timer, so that typing never waits.
void TemplateDesigner::textChanged() {
  // Bumping the requested generation makes the view drop any render result still on its way for
  // the older text.
  mem_gorunum->supersede();
  renderPause_.start();
}

void TemplateDesigner::renderText() {
  // Pictures are resolved relative to the template's own directory.
  mem_gorunum->render(text(), data_, QFileInfo(path_).absolutePath());
}

void TemplateDesigner::showSummary(const report::ViewSummary& summary) {
  // On error the status turns red and page_, the page controls and the unknown list keep the last
  // text that parsed.
  if (!summary.error.isEmpty()) {
    lbl_durum->setStyleSheet(QStringLiteral("color: #b00000;"));
    lbl_durum->setText(summary.error);
    return;
  }
  page_ = summary.page;
  showPageSetup(page_);
  unknown_ = summary.unknown;
  lst_bilinmeyen->clear();
  lst_bilinmeyen->addItems(unknown_);
  lbl_durum->setStyleSheet({});
  // With, say, three unknown placeholders the label reads "3 alan veri kümesinde yok; boş
  // basılır."; with none it is cleared.
  lbl_durum->setText(
      unknown_.isEmpty()
          ? QString()
          : QStringLiteral("%1 alan veri kümesinde yok; boş basılır.").arg(unknown_.size()));
}

void TemplateDesigner::showPageSetup(const report::PageSetup& page) {
  // Blocked so that filling the controls from the text does not call pageControlsChanged and
  // rewrite the text it came from; the blockers release at scope end.
  const QSignalBlocker blockers[] = {QSignalBlocker(cmb_kagit),     QSignalBlocker(edt_genislik),
                                     QSignalBlocker(edt_yukseklik), QSignalBlocker(cmb_yon),
                                     QSignalBlocker(edt_ust),       QSignalBlocker(edt_alt),
                                     QSignalBlocker(edt_sol),       QSignalBlocker(edt_sag),
                                     QSignalBlocker(edt_yazitipi),  QSignalBlocker(edt_yaziboyu)};
  // Starts at the custom entry and switches to a named size whose id matches; a size with no
  // matching id stays custom, with its width and height shown editable.
  int paper = cmb_kagit->findText(kCustomPaper);
  for (int i = 0; i < int(report::kNamedPageSizes.size()); ++i)
    if (page.size.id() == report::kNamedPageSizes[i].id) paper = i;
  cmb_kagit->setCurrentIndex(paper);
  const QSizeF mm = page.size.size(QPageSize::Millimeter);
  edt_genislik->setValue(mm.width());
  edt_yukseklik->setValue(mm.height());
  const bool custom = cmb_kagit->currentText() == kCustomPaper;
  edt_genislik->setEnabled(custom);
  edt_yukseklik->setEnabled(custom);
  cmb_yon->setCurrentIndex(page.orientation == QPageLayout::Portrait ? 0 : 1);
  edt_ust->setValue(page.marginsMm.top());
  edt_alt->setValue(page.marginsMm.bottom());
  edt_sol->setValue(page.marginsMm.left());
  edt_sag->setValue(page.marginsMm.right());
  edt_yazitipi->setText(page.fontFamily);
  edt_yaziboyu->setValue(page.fontPixels);
}

// Reads the controls back into a PageSetup, the inverse of showPageSetup.
report::PageSetup TemplateDesigner::pageFromControls() const {
  report::PageSetup page;
  const int paper = cmb_kagit->currentIndex();
  // Example: the custom entry with 100 and 150 in the boxes gives an exact 100 × 150 mm size; a
  // named entry ignores the boxes.
  page.size = paper >= 0 && paper < int(report::kNamedPageSizes.size())
                  ? QPageSize(report::kNamedPageSizes[paper].id)
                  : QPageSize(QSizeF(edt_genislik->value(), edt_yukseklik->value()),
                              QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
  page.orientation = cmb_yon->currentIndex() == 0 ? QPageLayout::Portrait : QPageLayout::Landscape;
  // QMarginsF takes left, top, right, bottom, hence this order of boxes.
  page.marginsMm =
      QMarginsF(edt_sol->value(), edt_ust->value(), edt_sag->value(), edt_alt->value());
  page.fontFamily = edt_yazitipi->text().simplified();
  // A blank or whitespace-only family keeps the family of the last parsed text.
  if (page.fontFamily.isEmpty()) page.fontFamily = page_.fontFamily;
  page.fontPixels = edt_yaziboyu->value();
  return page;
}

// A page control was changed: its <meta> tag in the text follows, as one undoable edit.
void TemplateDesigner::pageControlsChanged() {
  // Equal to page_ (for example, picking the same paper again) means the text already says this,
  // so nothing is rewritten.
  const report::PageSetup page = pageFromControls();
  if (page == page_) return;
  const QString changed = report::withPageSetup(text(), page);
  // Replacing the whole document inside one edit block makes a single undo step; the replacement
  // fires textChanged, so page_ and the controls are updated only when the render of the new text
  // returns.
  QTextCursor cursor(mem_sablon->document());
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(changed);
  cursor.endEditBlock();
}

void TemplateDesigner::insertField(const QString& column) {
  // Inserts at the editor's cursor and gives the editor focus back so typing continues there.
  mem_sablon->insertPlainText(report::placeholderFor(column));
  mem_sablon->setFocus();
}

void TemplateDesigner::btn_alanekleClick() {
  // With no current item nothing is inserted.
  if (const QListWidgetItem* item = lst_alanlar->currentItem()) insertField(item->text());
}

// Previews the text as it stands, saved or not, after a synchronous parse; the preview runs
// modally and is destroyed on return.
void TemplateDesigner::btn_onizleClick() {
  const QString current = text();
  report::ParsedTemplate parsed = report::parseTemplate(current);
  if (!parsed.ok()) {
    dialogs().message(this, QStringLiteral("Şablon hatalı, önizlenemiyor:\n%1").arg(parsed.error));
    return;
  }
  ReportPreview preview(
      report::Report(current, std::move(parsed), data_, QFileInfo(path_).absolutePath()),
      QFileInfo(path_).fileName(), this);
  preview.exec();
}

bool TemplateDesigner::btn_kaydetClick() {
  // An unparseable text is never written to the file.
  const report::ParsedTemplate parsed = report::parseTemplate(text());
  if (!parsed.ok()) {
    dialogs().message(this, QStringLiteral("Şablon hatalı, kaydedilmedi:\n%1").arg(parsed.error));
    return false;
  }
  QString error;
  if (!report::saveTemplate(path_, text(), &error)) {
    dialogs().error(this, QStringLiteral("Rapor şablonu kaydedilemedi:\n%1\n%2")
                              .arg(QDir::toNativeSeparators(path_), error));
    return false;
  }
  // Clearing the modified flag updates the title through modificationChanged.
  mem_sablon->document()->setModified(false);
  return true;
}

void TemplateDesigner::reject() {
  // Declining keeps the dialog open; there is no save offered from here.
  if (isModified() &&
      !dialogs().question(this, QStringLiteral("Şablondaki değişiklikler kaydedilmedi. "
                                               "Kaydetmeden kapatılsın mı?")))
    return;
  QDialog::reject();
}
