#pragma once

#include "report_renderer.h"

#include <QPrintPreviewDialog>

class QAction;
class QLabel;
class QPrintPreviewWidget;

// The modal preview of a filled template: print (to the default printer unless the user picks
// another), page setup, zoom (opening at 100 %), page navigation, and "PDF Olarak Kaydet". The
// pages are painted from the printer's page layout, so a changed page setup lays them out anew.
class ReportPreview : public QPrintPreviewDialog {
  Q_OBJECT
 public:
  ReportPreview(report::Report report, const QString& documentName, QWidget* parent = nullptr);

  const report::Report& report() const { return report_; }
  const QString& documentName() const { return documentName_; }
  QPrintPreviewWidget* previewWidget() const;
  QAction* pdfAction() const { return pdfAction_; }
  // Above the pages when a picture of the template prints empty: says why; null otherwise.
  QLabel* noticeLabel() const { return notice_; }

  // Asks for a file name and writes the pages there as PDF; a failure is shown.
  void exportPdf();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void zoomToActualSize();
  void showAbovePages(QWidget* widget);

  report::Report report_;
  QString documentName_;
  QAction* pdfAction_ = nullptr;
  QLabel* notice_ = nullptr;
  bool zoomed_ = false;
};
