#pragma once

#include "report_renderer.h"

#include <QPrintPreviewDialog>
#include <optional>

class QAction;
class QLabel;
class QPrintPreviewWidget;

// What the waiting box says while the preview's pages or a PDF file are made.
inline const QString kPreparingPreview = QStringLiteral("Önizleme hazırlanıyor…");
inline const QString kPreparingPdf = QStringLiteral("PDF dosyası hazırlanıyor…");

// The modal preview of a filled template: print (to the default printer unless the user picks
// another), page setup, zoom (opening at 100 %), page navigation, and "PDF Olarak Kaydet". The
// pages are painted from the printer's page layout, so a changed page setup lays them out anew.
// Pages and PDF files are made off the window's thread; the window waits with kPreparingPreview
// or kPreparingPdf and "İptal".
class ReportPreview : public QPrintPreviewDialog {
  Q_OBJECT
 public:
  // Lays out the pages first, waiting over `parent`; İptal there leaves the preview unopened
  // (exec() returns Rejected at once).
  ReportPreview(report::Report report, const QString& documentName, QWidget* parent = nullptr);

  const report::Report& report() const { return report_; }
  const QString& documentName() const { return documentName_; }
  QPrintPreviewWidget* previewWidget() const;
  QAction* pdfAction() const { return pdfAction_; }
  // Above the pages when a picture of the template prints empty: says why; null otherwise.
  QLabel* noticeLabel() const { return notice_; }

  // Asks for a file name and writes the pages there as PDF; a failure is shown. İptal of the
  // wait writes nothing.
  void exportPdf();
  // The pages were laid out before opening (İptal of their wait not pressed).
  bool hasPages() const { return laidOut_; }

 public Q_SLOTS:
  int exec() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void zoomToActualSize();
  void showAbovePages(QWidget* widget);
  // Pictures of the pages for the preview's own printer, kept until the preview takes them;
  // false when the user gave up waiting.
  bool layOutPages(QWidget* over);
  void paintPages(QPrinter* printer);

  struct Pages {
    QPageLayout layout;
    int dpi = 0;
    QList<QImage> images;
  };

  report::Report report_;
  QString documentName_;
  QAction* pdfAction_ = nullptr;
  QLabel* notice_ = nullptr;
  bool zoomed_ = false;
  std::optional<Pages> pages_;
  bool laidOut_ = false;
};
