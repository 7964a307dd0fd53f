#pragma once

#include "list_export.h"

#include <QDialog>
#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;
class VehicleListModel;

// The export dialog over the list query's rows (all fields of the result, in the query's
// order): the user picks the format, the file and the columns. The file is written in a
// thread of its own while a progress bar runs; "İptal" stops it and leaves no file behind.
class ExportDialog : public QDialog {
  Q_OBJECT
 public:
  // When the list's load that the export waits for does not bring all its rows.
  static inline const QString kLoadNotComplete =
      QStringLiteral("Liste tamamen yüklenemediği için aktarım yapılmadı.");

  explicit ExportDialog(VehicleListModel& model, QWidget* parent = nullptr);
  ~ExportDialog() override;

  ExportFormat format() const;
  void setFormat(ExportFormat format);
  QString fileName() const;
  void setFileName(const QString& path);
  // Fields in the order written, only the checked ones.
  QList<int> chosenFields() const;
  void setFieldChecked(const QString& name, bool checked);
  bool isRunning() const { return worker_ != nullptr; }
  const ExportSettings& settings() const { return settings_; }

 public Q_SLOTS:
  void btn_aktarClick();
  void btn_iptalClick();
  void btn_dosyasecClick();

 Q_SIGNALS:
  void finished(ExportResult result);

 private:
  void fillFields();
  void loadEnded();
  void startWriting();
  void poll();
  void reject() override;

  VehicleListModel& model_;
  ExportSettings settings_;
  QComboBox* cmb_format;
  QLineEdit* edt_dosya;
  QListWidget* lst_alanlar;
  QProgressBar* progress_;
  QLabel* lbl_durum;
  QPushButton* btn_aktar;
  QPushButton* btn_iptal;
  QTimer* poller_;
  std::shared_ptr<ListLoad> awaited_;  // while the export waits for the whole result of this load

  std::shared_ptr<ExportProgress> progressState_;
  std::shared_ptr<ExportResult> result_;
  std::shared_ptr<std::atomic<bool>> done_;
  std::unique_ptr<std::thread> worker_;
  qint64 total_ = 0;
};
