/*
 * Builds the report file browser and keeps three views in step with one folder, directory_: the
 * file-system box, the folder list and the file list. setDirectory is the one way the folder
 * changes: it selects the folder's file system in cbDrive, rebuilds the folder list and then the
 * file list, which holds the files matching the chosen file-type entry's mask. The selected file
 * or the path box's file goes through openInDesigner, which hands it with data_ to the template
 * designer and runs that modally.
 */
#include "tfrm_freemainform.h"

#include "dialogs.h"
#include "paths.h"
#include "shared_values.h"
#include "template_designer.h"
#include "window_placement.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

// Read in pairs by filterEntries: these six parts give three entries, each a description followed
// by its mask.
const QString Tfrm_freeMainForm::kFileFilter =
    QStringLiteral("FastReport|*.fr3|Free Report|*.frf|Rave Raport|*.rav");

namespace {

constexpr int kPathRole = Qt::UserRole;

// The entries of the file-type box: (description, mask).
QList<std::pair<QString, QString>> filterEntries() {
  const QStringList parts = Tfrm_freeMainForm::kFileFilter.split(u'|');
  QList<std::pair<QString, QString>> entries;
  // Steps by two and stops unless a full pair remains, so a trailing description without a mask is
  // dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) entries.append({parts[i], parts[i + 1]});
  return entries;
}

// The cleaned root of the file system holding `folder`; when Qt cannot tell, the system's root
// path is used instead.
QString driveOf(const QString& folder) {
  const QStorageInfo storage(folder);
  return storage.isValid() ? QDir::cleanPath(storage.rootPath()) : QDir::rootPath();
}

}  // namespace

Tfrm_freeMainForm::Tfrm_freeMainForm(report::DataSet data, QWidget* parent)
    : QDialog(parent), data_(std::move(data)) {
  setObjectName(QStringLiteral("frm_freeMainForm"));
  setWindowTitle(QStringLiteral("Karven Rapor Dizayn"));
  // The order matters: fillDrives needs cbDrive, and setDirectory needs every list and the
  // file-type box, whose first entry is already current and gives the first mask.
  buildControls();
  fillDrives();
  setDirectory(QDir::currentPath());
  resize(640, 460);
  centreOnScreen(this);
}

void Tfrm_freeMainForm::buildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  SpeedButton2 = new QPushButton(QStringLiteral("FR3 Düzenle"), this);
  SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  btn_kapat = new QPushButton(QStringLiteral("Kapat"), this);
  btn_kapat->setToolTip(QStringLiteral("Kapat"));
  btn_kapat->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  top->addWidget(SpeedButton2);
  top->addStretch(1);
  top->addWidget(btn_kapat);
  layout->addLayout(top);

  auto* pathBar = new QHBoxLayout;
  edt_konum = new QLineEdit(this);
  SpeedButton4 = new QPushButton(QStringLiteral("..."), this);
  SpeedButton4->setFixedWidth(32);
  pathBar->addWidget(edt_konum, 1);
  pathBar->addWidget(SpeedButton4);
  layout->addLayout(pathBar);

  pages = new QTabWidget(this);
  pages->setTabPosition(QTabWidget::South);
  auto* page = new QWidget(pages);
  auto* columns = new QHBoxLayout(page);
  auto* left = new QVBoxLayout;
  cbDrive = new QComboBox(page);
  lbDirectory = new QListWidget(page);
  FilterComboBox1 = new QComboBox(page);
  for (const auto& [description, mask] : filterEntries())
    FilterComboBox1->addItem(description, mask);
  left->addWidget(cbDrive);
  left->addWidget(lbDirectory, 1);
  left->addWidget(FilterComboBox1);
  lbFiles = new QListWidget(page);
  lbFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  columns->addLayout(left, 2);
  columns->addWidget(lbFiles, 3);
  pages->addTab(page, QStringLiteral("2.DüzenlemeStili"));
  layout->addWidget(pages, 1);

  const std::pair<QWidget*, const char*> names[] = {
      {SpeedButton2, "SpeedButton2"}, {btn_kapat, "btn_kapat"},
      {edt_konum, "edt_konum"},       {SpeedButton4, "SpeedButton4"},
      {cbDrive, "cbDrive"},           {lbDirectory, "lbDirectory"},
      {lbFiles, "lbFiles"},           {FilterComboBox1, "FilterComboBox1"}};
  for (const auto& [widget, name] : names) widget->setObjectName(QLatin1String(name));
  // With auto-default off, Enter in the path box does not click one of these buttons as the
  // dialog's default.
  for (QPushButton* button : {SpeedButton2, btn_kapat, SpeedButton4}) button->setAutoDefault(false);

  connect(SpeedButton2, &QPushButton::clicked, this, &Tfrm_freeMainForm::SpeedButton2Click);
  connect(SpeedButton4, &QPushButton::clicked, this, &Tfrm_freeMainForm::SpeedButton3Click);
  connect(btn_kapat, &QPushButton::clicked, this, &QDialog::reject);
  // activated fires only for the user's choice, so setDirectory setting the box's index does not
  // call back into setDirectory.
  connect(cbDrive, &QComboBox::activated, this, &Tfrm_freeMainForm::cbDriveChange);
  connect(FilterComboBox1, &QComboBox::activated, this, &Tfrm_freeMainForm::FilterComboBox1Change);
  connect(lbDirectory, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { setDirectory(item->data(kPathRole).toString()); });
}

// The mounted file systems stand for the drives.
void Tfrm_freeMainForm::fillDrives() {
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
    if (volume.isValid() && volume.isReady()) roots << QDir::cleanPath(volume.rootPath());
  // The current folder's file system is added even when it is not listed as ready, so setDirectory
  // can select it; removeDuplicates drops the second copy when it was listed.
  roots << driveOf(QDir::currentPath());
  roots.removeDuplicates();
  roots.sort();
  cbDrive->clear();
  cbDrive->addItems(roots);
}

void Tfrm_freeMainForm::setDirectory(const QString& folder) {
  // Relative paths resolve against the process's current folder; anything that is not an existing
  // folder is ignored and leaves all three views as they were.
  const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
  if (!QFileInfo(clean).isDir()) return;
  directory_ = clean;
  const int drive = cbDrive->findText(driveOf(directory_));
  if (drive >= 0) cbDrive->setCurrentIndex(drive);
  fillFolders();
  lbDirectoryChange();
}

QString Tfrm_freeMainForm::mask() const { return FilterComboBox1->currentData().toString(); }

QStringList Tfrm_freeMainForm::fileNames() const {
  QStringList names;
  for (int i = 0; i < lbFiles->count(); ++i) names << lbFiles->item(i)->text();
  return names;
}

void Tfrm_freeMainForm::cbDriveChange() { setDirectory(cbDrive->currentText()); }

void Tfrm_freeMainForm::lbDirectoryChange() { fillFiles(); }

void Tfrm_freeMainForm::FilterComboBox1Change() { fillFiles(); }

// The folder list: the chain from the file system's root down to the folder, then the folder's
// own subfolders, each indented by its depth; activating an entry opens it.
void Tfrm_freeMainForm::fillFolders() {
  lbDirectory->clear();
  const QString root = driveOf(directory_);
  QStringList chain;
  // Walks upwards, prepending each folder, until the root is reached or cdUp fails: for
  // /home/u/rep on root / the chain is /, /home, /home/u, /home/u/rep at depths 0 to 3.
  for (QDir dir(directory_);;) {
    chain.prepend(dir.absolutePath());
    if (QDir::cleanPath(dir.absolutePath()) == root || !dir.cdUp()) break;
  }
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const auto add = [&](const QString& path, int depth, const QIcon& icon) {
    // The root entry shows its whole path, every other entry only its last name; depth 3 gives six
    // spaces of indent.
    const QString name = path == root ? path : QFileInfo(path).fileName();
    auto* item = new QListWidgetItem(icon, QString(depth * 2, u' ') + name, lbDirectory);
    item->setData(kPathRole, path);
    return item;
  };
  QListWidgetItem* current = nullptr;
  // current ends on the last chain entry, the folder itself, which becomes the selected line.
  for (int depth = 0; depth < chain.size(); ++depth) current = add(chain[depth], depth, openIcon);
  const QStringList children = QDir(directory_)
                                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                              QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
  for (const QString& child : children)
    add(QDir(directory_).filePath(child), int(chain.size()), folderIcon);
  lbDirectory->setCurrentItem(current);
}

void Tfrm_freeMainForm::fillFiles() {
  lbFiles->clear();
  // Only plain files matching the one mask, sorted by name without regard to case.
  lbFiles->addItems(
      QDir(directory_)
          .entryList({mask()}, QDir::Files, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware));
}

void Tfrm_freeMainForm::SpeedButton2Click() {
  const QList<QListWidgetItem*> selected = lbFiles->selectedItems();
  if (selected.isEmpty()) return;
  openInDesigner(QDir(directory_).filePath(selected.first()->text()));
}

void Tfrm_freeMainForm::SpeedButton3Click() {
  const QString picked = dialogs().openFileName(this, QStringLiteral("Aç"), QString(), QString());
  // A cancelled pick keeps the path box's text, so a typed path can still be opened; an empty box
  // opens nothing.
  if (!picked.isEmpty()) edt_konum->setText(picked);
  if (edt_konum->text().isEmpty()) return;
  openInDesigner(edt_konum->text());
}

void Tfrm_freeMainForm::openInDesigner(const QString& path) {
  // An installed template is never changed in place (not even by root): the designer works on
  // the user's copy of it.
  const QString file =
      isSharedFile(path) ? changeableFile(shared().PROGRAMINCALISMAYERI, QFileInfo(path).fileName())
                         : path;
  // When open gives back no designer, nothing is shown.
  if (auto designer = TemplateDesigner::open(file, data_, this)) designer->exec();
}
