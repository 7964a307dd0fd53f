#pragma once

#include "report_renderer.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

// The report file browser (caption "Karven Rapor Dizayn"): picks a template by browsing the
// mounted file systems and their folders, or by a path, and opens it in the designer, whose
// preview is filled with the data set the caller hands over. Browsing starts at the process's
// current folder.
class Tfrm_freeMainForm : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_freeMainForm(report::DataSet data, QWidget* parent = nullptr);

  // The file-type box's entries: description|mask pairs.
  static const QString kFileFilter;

  QString directory() const { return directory_; }
  // Points the folder list and the file list at `folder`.
  void setDirectory(const QString& folder);
  QString mask() const;
  QStringList fileNames() const;  // as the file list shows them

  // Handlers.
  void cbDriveChange();          // the folder list shows the chosen file system
  void lbDirectoryChange();      // the file list shows the chosen folder
  void FilterComboBox1Change();  // the file list takes the chosen entry's mask
  void SpeedButton2Click();      // "FR3 Düzenle": the selected file; nothing when none is
  void SpeedButton3Click();      // the path button: pick a file, then open the path box's file

  QPushButton* SpeedButton2 = nullptr;
  QPushButton* btn_kapat = nullptr;
  QLineEdit* edt_konum = nullptr;
  QPushButton* SpeedButton4 = nullptr;
  QTabWidget* pages = nullptr;
  QComboBox* cbDrive = nullptr;
  QListWidget* lbDirectory = nullptr;
  QComboBox* FilterComboBox1 = nullptr;
  QListWidget* lbFiles = nullptr;

 private:
  void buildControls();
  void fillDrives();
  void fillFolders();
  void fillFiles();
  void openInDesigner(const QString& path);

  report::DataSet data_;
  QString directory_;
};
