#pragma once

#include "grid_layout.h"
#include "list_reader.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <memory>

class Database;
class GridFooter;
class QLabel;
class QAction;
class QLineEdit;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class VehicleGrid;
class VehicleListModel;

// The member's vehicle list, opened modally after each successful sign-in: a read-only grid of
// the member's vehicles with a footer, the quick plate search, the commands that open the
// record editor and the member's own account, the saved column layout and the export.
class Tfrm_arac2 : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_arac2(Database& db, QWidget* parent = nullptr);
  ~Tfrm_arac2() override;

  // Texts of the search box that count as no search.
  static inline const QString kPlaceholder = QStringLiteral("HIZLI ARAMA");
  static inline const QString kLayoutSaved = QStringLiteral("Ayarlar Başarıyla Kaydedildi.");
  // Said above the grid when a load failed or was given up.
  static inline const QString kLoadFailedKept =
      QStringLiteral("Liste yüklenemedi: son tamamlanan liste gösteriliyor.");
  static inline const QString kLoadFailedNone =
      QStringLiteral("Liste yüklenemedi: gösterilecek tamamlanmış liste yok.");

  VehicleListModel& model() const { return *model_; }
  VehicleGrid& grid() const { return *cxGrid1DBTableView1; }
  // The statement the grid shows, as a refresh re-runs it.
  const ListQuery& currentQuery() const { return currentQuery_; }
  bool isLoading() const;
  QString layoutPath() const;
  // The grid's arrangement as it stands (what "Tablo Ayarlarını Kaydet" writes).
  GridLayout currentLayout() const;
  void applyLayout(const GridLayout& layout);

  void FormShow();
  void FormClose();
  void edt_araChange(const QString& text);
  void edt_araClick();
  void BTN_GUNCELLEClick();
  void btn_yeniClick();
  void btn_degistirClick();
  void btn_silClick();
  void cxGrid1DBTableView1DblClick();
  void KullancBilgileri1Click();
  void btn_kapatClick();
  void abloAyarlarnKaydet1Click();
  void ExceleAktar1Click();
  void YaklasanTarihler1Click();
  void Ozet1Click();
  // Counts the coming and passed dates again into the tool bar's button, aside (no box, the
  // list goes on); hidden when the count cannot be read.
  void refreshDueCount();
  QToolButton& dueCountButton() const { return *btn_yaklasan; }

 public Q_SLOTS:
  // Runs the current query again, with its filter and order (the editor calls this).
  void refreshCurrentQuery();
  // Reads again only the vehicle `kayitno` (empty: none) and those added since the list was
  // read, into their places; the whole query runs again when that cannot be done.
  void refreshChangedRows(const QString& kayitno);

 Q_SIGNALS:
  // A load of the list has ended, with its rows all there or after a failure.
  void listLoaded();
  // Rows read again by refreshChangedRows() are shown.
  void rowsRefreshed();
  // The count of coming dates has been read (or could not be) and is shown.
  void dueCountShown();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildWindow();
  void run(const ListQuery& query, bool retry = false);
  void batchArrived(const std::shared_ptr<ListLoad>& load);
  void loadEnded();
  void loadOutlivedItsTime();
  void listCutShort();
  void showNotice(const QString& text);
  void showDueCount(std::optional<int> count);
  void changedRowsArrived();
  void openEditor(const QString& kayitno);
  QString focusedKayitno() const;
  void showColumnMenu(const QPoint& at);

  Database& db_;
  VehicleListModel* model_ = nullptr;
  ListReader* reader_ = nullptr;
  VehicleGrid* cxGrid1DBTableView1 = nullptr;
  GridFooter* footer_ = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QLineEdit* edt_ara = nullptr;
  QToolButton* btn_yeni = nullptr;
  QToolButton* btn_degistir = nullptr;
  QToolButton* btn_sil = nullptr;
  QToolButton* btn_kapat = nullptr;
  QToolButton* BTN_GUNCELLE = nullptr;
  QToolButton* btn_yaklasan = nullptr;
  QLabel* lbl_durum = nullptr;
  bool dueCounted_ = false;
  ListReader* dueCounter_ = nullptr;  // while the count is read
  std::optional<int> dueCountRead_;
  // Rows read again after the editor, until they are all there.
  std::shared_ptr<ListLoad> changedRows_;
  QStringList changedKeys_;
  QList<ResultField> changedFields_;
  std::vector<const std::uint8_t*> changedRead_;

  ListQuery currentQuery_;
  bool retried_ = false;
  // A load, its one repeat included, ends within the connection's time for one command.
  QTimer* loadDeadline_ = nullptr;
  QDeadlineTimer commandDeadline_;
  bool focusSearchWhenEmpty_ = false;
  QString keepFocusOn_;  // KAYITNO of the row to focus again after a refresh
};
