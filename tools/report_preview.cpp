/*
 * Shows a report::Report in a print preview dialog. The constructor adds a PDF action and an
 * optional notice, then lays out page pictures before the dialog can open. The pictures are laid
 * out on a Qt thread while a waiting box keeps the window painting. They are cached in pages_,
 * keyed by the printer's page layout and resolution. paintPages hands them to the preview and
 * drops the cache, while real printing paints the report directly. exec refuses to open when that
 * layout was given up. The first show zooms to 100 %, and exportPdf renders and writes a PDF off
 * the window's thread.
 */
#include "report_preview.h"

#include "dialogs.h"
#include "qt_thread.h"
#include "waiting.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

ReportPreview::ReportPreview(report::Report report, const QString& documentName, QWidget* parent)
    : QPrintPreviewDialog(parent), report_(std::move(report)), documentName_(documentName) {
  setObjectName(QStringLiteral("frm_RaporOnizleme"));
  setWindowTitle(QStringLiteral("Rapor Önizleme - %1").arg(documentName));
  printer()->setDocName(documentName);
  printer()->setPageLayout(report_.page().layout());
  connect(this, &QPrintPreviewDialog::paintRequested, this, &ReportPreview::paintPages);

  pdfAction_ = new QAction(style()->standardIcon(QStyle::SP_DialogSaveButton),
                           QStringLiteral("PDF Olarak Kaydet"), this);
  pdfAction_->setObjectName(QStringLiteral("actPdfKaydet"));
  pdfAction_->setToolTip(pdfAction_->text());
  connect(pdfAction_, &QAction::triggered, this, &ReportPreview::exportPdf);
  // The dialog's own tool bar, found by type; without one the action exists but is not shown.
  if (auto* toolBar = findChild<QToolBar*>()) {
    toolBar->addSeparator();
    toolBar->addAction(pdfAction_);
  }
  if (const QStringList notices = report_.notices(); !notices.isEmpty()) {
    notice_ = new QLabel(notices.join(u'\n'), this);
    notice_->setObjectName(QStringLiteral("lbl_uyari"));
    notice_->setWordWrap(true);
    notice_->setStyleSheet(
        QStringLiteral("QLabel { background: #fff4c2; border: 1px solid #d9b400; padding: 6px; }"));
    showAbovePages(notice_);
  }
  // For example, an available area of 1920×1040 gives about 1632×884.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    resize(screen->availableGeometry().size() * 0.85);
  // Runs after the printer has the template's page layout, which layOutPages reads. It waits over
  // `parent` because the dialog is not shown yet.
  laidOut_ = layOutPages(parent);
}

int ReportPreview::exec() { return laidOut_ ? QPrintPreviewDialog::exec() : int(Rejected); }

bool ReportPreview::layOutPages(QWidget* over) {
  const QPageLayout layout = printer()->pageLayout();
  const int dpi = printer()->resolution();
  // A changed page setup or resolution lays the pages out again; otherwise the cached pictures are
  // reused.
  if (pages_ && pages_->layout.isEquivalentTo(layout) && pages_->dpi == dpi) return true;
  // Dropped before waiting, so a cancelled wait leaves no stale pages behind.
  pages_.reset();
  // A long template takes seconds to lay out: the window keeps painting meanwhile.
  WaitResult<QList<QImage>> images = waitForDocumentWork<QList<QImage>>(
      over, kPreparingPreview, [report = report_, layout, dpi](const std::atomic<bool>& stop) {
        return report.pageImages(layout, dpi, &stop);
      });
  if (images.cancelled()) return false;
  pages_ = Pages{layout, dpi, std::move(*images.value)};
  return true;
}

void ReportPreview::paintPages(QPrinter* printer) {
  // Printing paints the pages themselves, sharp at any resolution.
  if (printer->paintEngine()->type() != QPaintEngine::Picture) {
    report_.paint(*printer);
    return;
  }
  if (!layOutPages(this)) return;  // given up: the pages stay empty
  // The preview keeps what it is given: the pictures are handed over, not copied.
  QList<QImage> images = std::move(pages_->images);
  // Emptied so the next paint request lays the pages out anew.
  pages_.reset();
  QPainter painter(printer);
  for (qsizetype index = 0; index < images.size(); ++index) {
    if (index > 0) printer->newPage();
    // Each image is moved into its pixmap, so its memory can go once converted.
    painter.drawPixmap(QPoint(0, 0), QPixmap::fromImage(std::move(images[index])));
  }
}

// Between the tool bar and the pages: the dialog keeps both in a main window of its own.
void ReportPreview::showAbovePages(QWidget* widget) {
  // Without an inner main window, the widget is put at the top of the dialog's own vertical
  // layout, if it has one.
  auto* frame = findChild<QMainWindow*>();
  QWidget* pages = frame ? frame->takeCentralWidget() : nullptr;
  if (!pages) {
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->insertWidget(0, widget);
    return;
  }
  auto* centre = new QWidget(frame);
  auto* column = new QVBoxLayout(centre);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(widget);
  // Stretch 1 gives the pages all spare height; the notice keeps its natural height.
  column->addWidget(pages, 1);
  frame->setCentralWidget(centre);
}

QPrintPreviewWidget* ReportPreview::previewWidget() const {
  return findChild<QPrintPreviewWidget*>();
}

void ReportPreview::showEvent(QShowEvent* event) {
  QPrintPreviewDialog::showEvent(event);
  // Only the first show zooms; later shows keep the user's zoom.
  if (!zoomed_) zoomToActualSize();
  zoomed_ = true;
}

// Chooses the 100 % entry of the dialog's own zoom box, so that its fit buttons, the box and
// the pages agree.
void ReportPreview::zoomToActualSize() {
  auto* zoomBox = findChild<QComboBox*>();
  const int index =
      zoomBox ? zoomBox->findText(QStringLiteral("^\\D*100\\D*$"), Qt::MatchRegularExpression) : -1;
  if (index >= 0) {
    // Leaving and re-choosing the entry makes the box report a change, so the dialog applies 100 %
    // even when it was already selected.
    if (zoomBox->currentIndex() == index) zoomBox->setCurrentIndex(-1);
    zoomBox->setCurrentIndex(index);
  }
  QPrintPreviewWidget* preview = previewWidget();
  if (!preview) return;
  // Sets the factor directly when the box was missing or left the zoom elsewhere.
  if (preview->zoomFactor() != 1.0) {
    preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    preview->setZoomFactor(1.0);
  }
  // The view keeps its centre while zooming; a document is read from its top.
  if (auto* view = preview->findChild<QGraphicsView*>()) {
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->minimum());
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
  }
}

void ReportPreview::exportPdf() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString suggested =
      QDir(folder).filePath(QFileInfo(documentName_).completeBaseName() + QStringLiteral(".pdf"));
  QString path = dialogs().saveFileName(this, QStringLiteral("PDF Olarak Kaydet"), suggested,
                                        QStringLiteral("PDF Dosyası (*.pdf)"));
  if (path.isEmpty()) return;
  // Only a name with no suffix gains ".pdf"; "rapor.txt" stays as typed.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".pdf");
  // Written and synced off the window's thread too: a busy disk holds a sync up for long.
  WaitResult<QString> failed = waitForDocumentWork<QString>(
      this, kPreparingPdf,
      [report = report_, path, layout = printer()->pageLayout()](const std::atomic<bool>& stop) {
        const QByteArray pdf = report.pdf(QFileInfo(path).completeBaseName(), layout, &stop);
        QString error;
        // An empty string means written, or given up after rendering; otherwise it carries the
        // save file's error text.
        return stop || report::writePdfFile(path, pdf, &error, &stop) ? QString() : error;
      });
  // A cancelled wait has no value, so it shows nothing.
  if (!failed.cancelled() && !failed.value->isEmpty())
    dialogs().error(this, QStringLiteral("PDF dosyası yazılamadı:\n%1\n%2")
                              .arg(QDir::toNativeSeparators(path), *failed.value));
}
