// The record editor's window: header strip, the field map's tabs and the button strip; the
// focus highlight, the Enter key, the profit on leaving a price box, the brand finder and
// closing. The commands and the load and save are in arackayit_commands.cpp.
#include "tfrm_arackayit.h"

#include "dialogs.h"
#include "editor_texts.h"
#include "exact_amount.h"
#include "field_widgets.h"
#include "shared_values.h"
#include "tfrm_farkliolan.h"
#include "window_placement.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

using namespace arackayit;

namespace {

// The boxes whose exit recomputes the profit: purchase, sale and expenses.
const QStringList kPriceBoxes{QStringLiteral("EDT_SATISTUTARI"), QStringLiteral("edt_ALISTUTARI"),
                              QStringLiteral("edt_masraftoplami")};

// The kinds of control that take part in the focus highlight; date pickers and buttons do not.
bool highlightable(QWidget* w) {
  if (auto* date = qobject_cast<DateBox*>(w)) return date->takesHighlight();
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
         qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
         qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
}

void paintBackground(QWidget* w, const QColor& colour) {
  QPalette palette = w->palette();
  palette.setColor(QPalette::Base, colour);
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
    palette.setColor(QPalette::Window, colour);
    w->setAutoFillBackground(true);
  }
  w->setPalette(palette);
}

// The colour of a box without the focus: white to type in, grey when read-only.
QColor idleColour(QWidget* w) {
  auto* edit = qobject_cast<QLineEdit*>(w);
  auto* memo = qobject_cast<QPlainTextEdit*>(w);
  return (edit && edit->isReadOnly()) || (memo && memo->isReadOnly()) ? kLockedBoxColour
                                                                      : kBoxColour;
}

// A disabled command button is faded out as a whole: its greyed picture alone is hard to tell
// from an enabled one.
class FadedWhenDisabled : public QObject {
 public:
  explicit FadedWhenDisabled(QPushButton* button) : QObject(button) {
    auto* effect = new QGraphicsOpacityEffect(button);
    effect->setOpacity(0.3);
    button->setGraphicsEffect(effect);
    update(button);
    button->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange) update(static_cast<QPushButton*>(watched));
    return false;
  }

 private:
  static void update(QPushButton* button) {
    button->graphicsEffect()->setEnabled(!button->isEnabled());
  }
};

}  // namespace

Tfrm_arackayit::Tfrm_arackayit(Database& db, QWidget* parent)
    : QDialog(parent), db_(db), store_(db) {
  setObjectName(QStringLiteral("frm_arackayit"));
  setWindowTitle(QStringLiteral("Arac Kaydı"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  buildWindow();
  buildResimTab();
  watchBoxes();
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { CMfocuschanged(now); });
  const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
  resize(openingSize(shownOn ? shownOn->availableGeometry() : QRect(0, 0, 1024, 768)));
}

QSize Tfrm_arackayit::openingSize(const QRect& available) const {
  // Room for the window manager's frame and title bar around the window.
  const QSize frame(16, 40);
  const QSize room = available.size() - frame;
  // The largest page as its layout wants it, and what the window puts around a page: the
  // window's own wish with a page of the scroll area's preferred size taken away.
  QSize page, scrolls;
  for (int tab = 0; tab < form_->count(); ++tab) {
    scrolls = scrolls.expandedTo(form_->widget(tab)->sizeHint());  // the pages' scroll areas
    if (form_->isTabVisible(tab)) page = page.expandedTo(form_->page(tab)->sizeHint());
  }
  const int scrollFrame = 2 * static_cast<QScrollArea*>(form_->widget(0))->frameWidth();
  const QSize around = sizeHint() - scrolls + QSize(scrollFrame, scrollFrame);
  QSize wanted = page + around;
  // A page taller than the room still needs its vertical scroll bar: keep room for it.
  if (wanted.height() > room.height())
    wanted.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return wanted.expandedTo(QSize(843, 443)).boundedTo(room);
}

Tfrm_arackayit::~Tfrm_arackayit() {
  // The boxes lose the focus while they are destroyed: nothing of this window may react.
  disconnect(qApp, nullptr, this, nullptr);
  for (const vehicle::FieldBox& entry : vehicle::fieldBoxes())
    form_->box(entry)->removeEventFilter(this);
}

void Tfrm_arackayit::buildWindow() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);

  auto* header = new QHBoxLayout;
  Label20_ = new QLabel(QStringLiteral("..."));
  Label20_->setObjectName(QStringLiteral("Label20"));
  Label20_->setToolTip(kHeaderHint);
  QFont bold = Label20_->font();
  bold.setBold(true);
  bold.setPixelSize(16);
  Label20_->setFont(bold);
  Label20_->setAutoFillBackground(true);
  Label20_->setContentsMargins(6, 2, 6, 2);
  setHeaderColour(kOpenedColour);
  header->addWidget(Label20_, 1);
  edt_kayitno_ = new QLineEdit;
  edt_kayitno_->setObjectName(QStringLiteral("edt_kayitno"));
  edt_kayitno_->setReadOnly(true);
  edt_kayitno_->setEnabled(false);
  edt_kayitno_->setFixedWidth(110);
  edt_kayitno_->setStyleSheet(
      QStringLiteral("QLineEdit { color: rgb(255, 0, 0); background: rgb(238, 238, 238); }"));
  header->addWidget(edt_kayitno_);
  layout->addLayout(header);

  form_ = new FieldForm;
  form_->setObjectName(QStringLiteral("PageControl1"));
  form_->setDocumentMode(true);  // tabs drawn as a row of buttons over the page
  layout->addWidget(form_, 1);

  auto* strip = new QWidget;
  buildButtons(strip);
  layout->addWidget(strip);
}

void Tfrm_arackayit::buildButtons(QWidget* strip) {
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(0, 0, 0, 0);
  // Pictures and hints, no captions; none of them is a default button, so Enter never
  // presses one.
  auto add = [&](const char* name, QStyle::StandardPixmap icon, const QString& hint,
                 void (Tfrm_arackayit::*handler)()) {
    auto* button = new QPushButton(style()->standardIcon(icon), QString());
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(hint);
    button->setAutoDefault(false);
    button->setIconSize(QSize(24, 24));
    new FadedWhenDisabled(button);
    if (handler) connect(button, &QPushButton::clicked, this, handler);
    row->addWidget(button);
    return button;
  };
  add("btn_kaydet", QStyle::SP_DialogSaveButton, QStringLiteral("Kaydet"),
      &Tfrm_arackayit::btn_kaydetClick);
  btn_yeni_ = add("btn_yeni", QStyle::SP_FileIcon, QStringLiteral("Yeni Kayit"),
                  &Tfrm_arackayit::btn_yeniClick);
  btn_sil_ = add("btn_sil", QStyle::SP_TrashIcon, QStringLiteral("Kayit Sil"),
                 &Tfrm_arackayit::btn_silClick);
  add("btn_iptal", QStyle::SP_DialogCancelButton, QStringLiteral("İptal"),
      &Tfrm_arackayit::btn_iptalClick);
  add("btn_degistir", QStyle::SP_FileDialogDetailedView, QString(),
      &Tfrm_arackayit::btn_degistirClick);
  auto* contract = add("BitBtn5", QStyle::SP_FileDialogContentsView,
                       QStringLiteral("Satış Sözleşmesi Yazdır (aracsatissozlesmesi1.fr3)"),
                       &Tfrm_arackayit::BitBtn5Click);
  contract->setText(QStringLiteral("Satış Sözleşmesi"));
  add("btn_gecmis", QStyle::SP_FileDialogInfoView, QStringLiteral("Aracın değişiklik geçmişi"),
      &Tfrm_arackayit::btn_gecmisClick)
      ->setText(QStringLiteral("Geçmiş"));
  row->addStretch(1);
  add("btn_kapat", QStyle::SP_DialogCloseButton, QStringLiteral("Kapat"),
      &Tfrm_arackayit::btn_kapatClick);
}

// Every box but the memos moves on with Enter; the price boxes recompute the profit when
// left; the brand box opens the finder on a double-click.
void Tfrm_arackayit::watchBoxes() {
  for (const vehicle::FieldBox& entry : vehicle::fieldBoxes()) {
    QWidget* box = form_->box(entry);
    if (entry.kind != vehicle::BoxKind::Memo) box->installEventFilter(this);
  }
  if (auto* brand = qobject_cast<QComboBox*>(form_->box(u"edt_markasi")))
    brand->lineEdit()->installEventFilter(this);
}

QWidget* Tfrm_arackayit::resimPage() const { return form_->page(int(vehicle::tabs().size()) - 1); }

QString Tfrm_arackayit::headerText() const { return Label20_->text(); }

QColor Tfrm_arackayit::headerColour() const { return Label20_->palette().color(QPalette::Window); }

void Tfrm_arackayit::setHeader(const QString& text) { Label20_->setText(text); }

void Tfrm_arackayit::setHeaderColour(const QColor& colour) {
  QPalette palette = Label20_->palette();
  palette.setColor(QPalette::Window, colour);
  palette.setColor(QPalette::WindowText, Qt::white);
  Label20_->setPalette(palette);
}

void Tfrm_arackayit::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  if (!centred_) {
    centred_ = true;
    centreOnScreen(this);
  }
  FormShow();
}

// Esc has no role here: nothing of the editor closes or cancels on it. The close button and
// the title bar's close button close the window, with their questions.
void Tfrm_arackayit::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel)) return;
  QDialog::keyPressEvent(event);
}

bool Tfrm_arackayit::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
      if (enter && !(key->modifiers() & ~Qt::KeypadModifier)) {
        focusNextChild();
        return true;
      }
      break;
    }
    case QEvent::FocusOut: {
      // Not when a message box or a popup takes the focus for a moment.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
          kPriceBoxes.contains(watched->objectName()))
        EDT_SATISTUTARIExit();
      break;
    }
    case QEvent::MouseButtonDblClick:
      if (widget && widget->parentWidget() == form_->box(u"edt_markasi")) {
        edt_markasiDblClick();
        return true;
      }
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

void Tfrm_arackayit::CMfocuschanged(QWidget* now) {
  if (!now || !isAncestorOf(now)) return;
  // An editable drop-down's text line stands for the drop-down.
  if (auto* list = qobject_cast<QComboBox*>(now->parentWidget()); list && list->lineEdit() == now)
    now = list;
  if (!highlightable(now) || now == edt_kayitno_) return;
  if (highlighted_ && highlighted_ != now) paintBackground(highlighted_, idleColour(highlighted_));
  paintBackground(now, kFocusColour);
  highlighted_ = now;
}

// Locking and unlocking repaint the boxes; the last highlighted one stays aqua.
void Tfrm_arackayit::keepHighlight() {
  if (highlighted_) paintBackground(highlighted_, kFocusColour);
}

void Tfrm_arackayit::EDT_SATISTUTARIExit() {
  if (headerText() == kLocked) return;
  karhesapla();
}

void Tfrm_arackayit::karhesapla() {
  vehicle::ExactAmount amounts[3];
  // Purchase, sale and expenses, read as the user's regional settings write numbers, and held
  // exactly as typed: 1000,10 − 1000 − 0,10 is 0, not a binary remainder.
  for (int i = 0; i < 3; ++i) {
    const vehicle::FieldBox& entry = *vehicle::findBox(kPriceBoxes[i]);
    const QString text = form_->text(entry);
    const std::optional<vehicle::ExactAmount> amount = vehicle::ExactAmount::read(text);
    if (!amount) {
      dialogs().message(this, vehicle::notANumberMessage(entry.title, text));
      return;
    }
    amounts[i] = *amount;
  }
  const vehicle::ExactAmount profit = amounts[1] - amounts[0] - amounts[2];
  form_->setText(u"EDT_KOMISYONTUTARI", profit.text());
}

void Tfrm_arackayit::edt_markasiDblClick() {
  Tfrm_farkliolan finder(db_, this);
  farkliolan::tabloadi = QStringLiteral("ARACLAR");
  farkliolan::alanadi = QStringLiteral("MARKASI");
  const QString picked = finder.dosya_ara_modal();
  if (picked == QLatin1String("-1") || headerText() == kLocked) return;
  form_->setText(u"edt_markasi", picked);
}

bool Tfrm_arackayit::FormClose() {
  const QString state = headerText();
  const QString question = state == kEditing      ? kLeaveEditing
                           : state == kNewVehicle ? kLeaveNew
                                                  : QString();
  if (question.isEmpty()) return true;
  if (!dialogs().question(this, question)) return false;
  shared().arac_kayitno.clear();
  return true;
}

void Tfrm_arackayit::reject() {
  if (FormClose()) QDialog::reject();
}

void Tfrm_arackayit::btn_kapatClick() {
  if (!FormClose()) return;
  QDialog::reject();
  // The list shows what was saved or deleted.
  Q_EMIT closedForRefresh();
}
