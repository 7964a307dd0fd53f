#pragma once

#include "report_renderer.h"
#include "template_view.h"

#include <QDialog>
#include <QTimer>
#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// The report designer: edits one template's text, offers the fields of "frxDBDataset1" to
// insert as placeholders, sets paper, orientation, margins and default font, shows the template
// filled with the caller's row as it is typed, lists placeholders that name no field, previews
// and saves (through a temporary file renamed over the old one). Typing never waits: the filled
// template, the page controls and the unknown fields follow in the background after a short
// pause (kRenderPauseMs).
class TemplateDesigner : public QDialog {
  Q_OBJECT
 public:
  // The designer for `path`, or nullptr after telling the user why the file cannot be opened.
  // A path that names no file opens an empty template (A4 portrait, 10 mm margins, Arial
  // 13 px) that saving creates.
  static std::unique_ptr<TemplateDesigner> open(const QString& path, const report::DataSet& data,
                                                QWidget* parent = nullptr);
  TemplateDesigner(const QString& path, const QString& text, report::DataSet data,
                   QWidget* parent = nullptr);

  // The pause in typing after which the text is rendered again.
  static constexpr int kRenderPauseMs = 300;

  const QString& path() const { return path_; }
  QString text() const;
  bool isModified() const;
  // What the text currently says (the last page setup that parsed).
  const report::PageSetup& pageSetup() const { return page_; }
  QStringList unknownFields() const;

  // Inserts the placeholder of `column` at the cursor.
  void insertField(const QString& column);
  // "Alan Ekle": inserts the field selected in the list.
  void btn_alanekleClick();
  // "Önizle": the preview of the text as it stands, filled with the caller's row.
  void btn_onizleClick();
  // "Kaydet": true when the file was written.
  bool btn_kaydetClick();

  QPlainTextEdit* mem_sablon = nullptr;
  TemplateView* mem_gorunum = nullptr;
  QListWidget* lst_alanlar = nullptr;
  QListWidget* lst_bilinmeyen = nullptr;
  QComboBox* cmb_kagit = nullptr;
  QDoubleSpinBox* edt_genislik = nullptr;
  QDoubleSpinBox* edt_yukseklik = nullptr;
  QComboBox* cmb_yon = nullptr;
  QDoubleSpinBox* edt_ust = nullptr;
  QDoubleSpinBox* edt_alt = nullptr;
  QDoubleSpinBox* edt_sol = nullptr;
  QDoubleSpinBox* edt_sag = nullptr;
  QLineEdit* edt_yazitipi = nullptr;
  QSpinBox* edt_yaziboyu = nullptr;
  QLabel* lbl_durum = nullptr;
  QPushButton* btn_alanekle = nullptr;
  QPushButton* btn_onizle = nullptr;
  QPushButton* btn_kaydet = nullptr;
  QPushButton* btn_kapat = nullptr;

 public Q_SLOTS:
  // Closing with unsaved changes asks first.
  void reject() override;

 private:
  void buildControls();
  QWidget* buildFieldPanel();
  QWidget* buildPagePanel();
  void textChanged();
  void renderText();
  void showSummary(const report::ViewSummary& summary);
  void pageControlsChanged();
  void showPageSetup(const report::PageSetup& page);
  report::PageSetup pageFromControls() const;
  void updateTitle();

  QString path_;
  report::DataSet data_;
  report::PageSetup page_;
  QStringList unknown_;
  QTimer renderPause_;
};
