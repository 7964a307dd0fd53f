// The controls of the registration window: bars, pages, boxes, labels, hints and tab order.
#include "choice_lists.h"
#include "password_box.h"
#include "tfrm_kullanicikaydi.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QLineEdit* lineBox(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QLatin1String(name));
  return box;
}

// Tab leaves the box instead of typing a tab character, so multi-line boxes fit the tab order set
// below. A height of 0 or less leaves the height free, as for the introduction box, which fills
// its group.
QPlainTextEdit* memoBox(QWidget* parent, const char* name, int height) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(QLatin1String(name));
  box->setTabChangesFocus(true);
  if (height > 0) box->setFixedHeight(height);
  return box;
}

// An editable list: the value is whatever text the box shows, whether picked from the choices or
// typed.
QComboBox* choiceBox(QWidget* parent, const char* name, const QStringList& choices) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);  // typed texts do not join the suggestions
  // Inline completion would store the completed suggestion instead of what was typed.
  box->setCompleter(nullptr);
  box->setMaxVisibleItems(20);
  box->addItems(choices);
  // Starts blank instead of showing the first choice.
  box->setEditText(QString());
  return box;
}

// A grey hint inside an empty box; on the locked page it fades like the box's text.
void hint(QLineEdit* box, const QString& text) {
  box->setPlaceholderText(text);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Disabled, QPalette::PlaceholderText,
                   palette.color(QPalette::Disabled, QPalette::Text));
  box->setPalette(palette);
}

// Always read-only. `disabled` also greys the box and keeps it from taking focus, as for the
// record number, the user code and the registration date; sector and status stay enabled, so their
// text can still be selected and tabbed to.
void readOnly(QLineEdit* box, bool disabled) {
  box->setReadOnly(true);
  box->setEnabled(!disabled);
}

// A label and its box in one row of a grid; returns the box.
template <class Box>
Box* addRow(QGridLayout* grid, int row, int column, const QString& caption, Box* box,
            int span = 1) {
  // The label gets the box's parent, so it sits on the same page or in the same group as its box.
  auto* label = new QLabel(caption, box->parentWidget());
  label->setBuddy(box);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Labels of multi-line boxes in the first column stay at the top of their row, level with the
  // first line of text, as for the address label; other labels use the grid's default placement.
  grid->addWidget(label, row, column,
                  column == 0 && qobject_cast<QPlainTextEdit*>(box) ? Qt::AlignRight | Qt::AlignTop
                                                                    : Qt::Alignment());
  // The box takes the next column and `span` columns from there. In a shared row such as Yetkili
  // and Cep Tel, labels sit in columns 0 and 2 and boxes in columns 1 and 3; a span of 3 lets one
  // box cover columns 1 to 3 alone.
  grid->addWidget(box, row, column + 1, 1, span);
  return box;
}

QLabel* greyedNote(QWidget* parent, const QString& text) {
  auto* note = new QLabel(text, parent);
  note->setEnabled(false);  // drawn in the style's greyed text colour
  return note;
}

// The change command's picture: a pencil.
QIcon pencilIcon() {
  // Drawn once into a transparent 24-pixel square, the size at which the command buttons show
  // their icons.
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The origin moves to the centre and turns 45 degrees, so the pencil lies diagonally with its
  // tip to the lower left.
  painter.translate(12, 12);
  painter.rotate(-45);
  painter.setPen(QPen(QColor(60, 60, 60), 1));
  painter.setBrush(QColor(255, 196, 0));
  // The body first, then the cap at its far end, then the triangular tip reaching out to x = -11.
  painter.drawRect(QRectF(-6, -3, 13, 6));
  painter.setBrush(QColor(230, 120, 140));
  painter.drawRect(QRectF(7, -3, 3, 6));
  painter.setBrush(QColor(240, 210, 160));
  painter.drawPolygon(QPolygonF{QPointF(-6, -3), QPointF(-11, 0), QPointF(-6, 3)});
  return QIcon(pixmap);
}

QPushButton* commandButton(QWidget* parent, const char* name, const QIcon& icon,
                           const QString& hint) {
  // Icon only; the tooltip carries the command's name.
  auto* button = new QPushButton(icon, QString(), parent);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(hint);
  button->setIconSize(QSize(24, 24));
  button->setFixedSize(48, 40);
  button->setAutoDefault(false);  // Enter in a box moves on, it never presses a button
  return button;
}

}  // namespace

// The boxes list and the tab order come last because the page and bar builders are what set every
// box pointer, and those pointers are null until then.
void Tfrm_kullanicikaydi::buildControls() {
  auto* layout = new QVBoxLayout(this);
  // No margins or spacing, so the top bar, the pages and the bottom bar sit flush against each
  // other and against the window's edges.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildTopBar());

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setDocumentMode(true);
  // Tabs drawn as buttons.
  PageControl1->setStyleSheet(QStringLiteral(
      "QTabBar::tab { border: 1px solid #8a8a8a; border-radius: 3px; padding: 5px 16px;"
      " margin: 4px 2px; background: #e8e8e8; }"
      "QTabBar::tab:selected { background: #c8d8ec; border-color: #4a6f9c; }"));
  // The pages are made without a parent; addTab hands them to the tab widget.
  TabSheet1 = buildMemberPage();
  TabSheet2 = buildExtraPage();
  PageControl1->addTab(TabSheet1, QStringLiteral("Kullanıcı Bilgileri"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Ek Bilgi"));
  // Stretch 1 gives the pages all the height the two bars do not need.
  layout->addWidget(PageControl1, 1);
  layout->addWidget(buildBottomBar());

  // Filled only after the builders have run, so no pointer here is null; the disabled boxes and
  // the password box are listed too.
  boxes_ = {{edt_kayitno, "KAYITNO"},
            {edt_userkod, "USERKOD"},
            {edt_firmaadi, "FIRMAADI"},
            {edt_firmakisaadi, "FIRMAKISAADI"},
            {edt_firmaslogani, "FIRMASLOGANI"},
            {edt_yetkili1, "YETKILI1"},
            {edt_cepno, "CEPNO"},
            {edt_tckimlikno, "TCKIMLIKNO"},
            {edt_vdairesi, "VDAIRESI"},
            {edt_vno, "VNO"},
            {edt_web, "WEB"},
            {edt_email, "EMAIL"},
            {edt_sifre, "SIFRE"},
            {edt_adres, "ADRES"},
            {edt_semt, "SEMT"},
            {edt_ilce, "ILCE"},
            {edt_il, "IL"},
            {edt_ulke, "ULKE"},
            {edt_tel1, "TEL1"},
            {edt_tel2, "TEL2"},
            {edt_cepno1, "CEPNO1"},
            {edt_fax, "FAX"},
            {edt_firmatanitimi, "FIRMATANITIMI"},
            {edt_kayittarihi, "KAYITTARIHI"},
            {edt_sektor, "SEKTOR"},
            {edt_durum, "DURUM"},
            {edt_yetkili2, "YETKILI2"},
            {edt_cepno2, "CEPNO2"},
            {edt_YETKILI3, "YETKILI3"},
            {edt_cepno3, "CEPNO3"}};
  setTabOrderOfBoxes();
}

// The status label on the left, and the record number pushed to the right edge by the stretch
// between them.
QWidget* Tfrm_kullanicikaydi::buildTopBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("Panel1"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 6, 8, 6);
  Label20 = new QLabel(QStringLiteral("..."), bar);
  Label20->setObjectName(QStringLiteral("Label20"));
  Label20->setAutoFillBackground(true);  // opaque: its background shows the state
  Label20->setAlignment(Qt::AlignCenter);
  Label20->setFixedSize(260, 30);
  Label20->setToolTip(
      QStringLiteral("Kilitli Faturada  Değişiklik Yapmak İiçin Değiştir'e Basınız."));
  QFont bold = Label20->font();
  bold.setBold(true);
  // Bold and 15% larger than the label's font: a 9-point font becomes about 10.35 points.
  bold.setPointSizeF(bold.pointSizeF() * 1.15);
  Label20->setFont(bold);
  // The status starts as three dots on red.
  setStatus(QStringLiteral("..."), QColor(255, 0, 0));
  row->addWidget(Label20);
  row->addStretch(1);
  edt_kayitno = lineBox(bar, "edt_kayitno");
  // Disabled as well as read-only: the number is shown but never focused or edited.
  readOnly(edt_kayitno, true);
  edt_kayitno->setFixedWidth(120);
  edt_kayitno->setAlignment(Qt::AlignRight);
  row->addWidget(edt_kayitno);
  return bar;
}

// Two columns above one full-width row: the member's own data on the left, the address group on
// the right, and the introduction text below both.
QWidget* Tfrm_kullanicikaydi::buildMemberPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheet1"));
  auto* pageGrid = new QGridLayout(page);
  pageGrid->setContentsMargins(10, 8, 10, 8);

  auto* left = new QGridLayout;
  left->setVerticalSpacing(5);
  edt_userkod =
      addRow(left, 0, 0, QStringLiteral("Kullanıdı Kodu"), lineBox(page, "edt_userkod"), 3);
  readOnly(edt_userkod, true);
  edt_userkod->setMaximumWidth(120);
  edt_firmaadi =
      addRow(left, 1, 0, QStringLiteral("Firma Adı"), memoBox(page, "edt_firmaadi", 46), 3);
  edt_firmakisaadi =
      addRow(left, 2, 0, QStringLiteral("Firma Kısa Adı"), lineBox(page, "edt_firmakisaadi"), 3);
  edt_firmaslogani =
      addRow(left, 3, 0, QStringLiteral("Firma Sloganı"), lineBox(page, "edt_firmaslogani"), 3);
  edt_yetkili1 = addRow(left, 4, 0, QStringLiteral("Yetkili"), lineBox(page, "edt_yetkili1"));
  edt_cepno = addRow(left, 4, 2, QStringLiteral("Cep Tel"), lineBox(page, "edt_cepno"));
  edt_tckimlikno =
      addRow(left, 5, 0, QStringLiteral("Tc Kimlik No"), lineBox(page, "edt_tckimlikno"), 3);
  // The only choice is an empty one, so the tax office is in practice typed.
  edt_vdairesi = addRow(left, 6, 0, QStringLiteral("Vergi Dairesi"),
                        choiceBox(page, "edt_vdairesi", {QString()}));
  edt_vno = addRow(left, 6, 2, QStringLiteral("Vergi No"), lineBox(page, "edt_vno"));
  edt_web = addRow(left, 7, 0, QStringLiteral("Web"), lineBox(page, "edt_web"), 3);
  edt_email = addRow(left, 8, 0, QStringLiteral("E-mail"), lineBox(page, "edt_email"), 3);
  hint(edt_email, QStringLiteral("Kullanıcı adınız olacaktır."));
  edt_sifre = addRow(left, 9, 0, QStringLiteral("Şifre"), lineBox(page, "edt_sifre"), 3);
  edt_sifre->setEchoMode(QLineEdit::Password);
  limitPasswordLength(edt_sifre);
  hint(edt_sifre, QStringLiteral("Program için şifre belirleyin"));
  // Of the two box columns, column 1 takes three parts of any spare width and column 3 takes two,
  // so in a shared row the first box is the wider one.
  left->setColumnStretch(1, 3);
  left->setColumnStretch(3, 2);
  // The empty row below the password takes any spare height, which keeps the rows packed at the
  // top.
  left->setRowStretch(10, 1);
  pageGrid->addLayout(left, 0, 0);

  auto* address = new QGroupBox(page);
  address->setObjectName(QStringLiteral("GroupBox1"));
  auto* right = new QGridLayout(address);
  right->setVerticalSpacing(5);
  edt_adres = addRow(right, 0, 0, QStringLiteral("Adres"), memoBox(address, "edt_adres", 58));
  edt_semt = addRow(right, 1, 0, QStringLiteral("Semt"), lineBox(address, "edt_semt"));
  edt_ilce = addRow(right, 2, 0, QStringLiteral("İlçe"),
                    choiceBox(address, "edt_ilce", districtChoices()));
  edt_il =
      addRow(right, 3, 0, QStringLiteral("İl"), choiceBox(address, "edt_il", provinceChoices()));
  edt_ulke =
      addRow(right, 4, 0, QStringLiteral("Ülke"), choiceBox(address, "edt_ulke", countryChoices()));
  edt_tel1 = addRow(right, 5, 0, QStringLiteral("Tel No"), lineBox(address, "edt_tel1"));
  edt_tel2 = addRow(right, 6, 0, QStringLiteral("Tel No 2"), lineBox(address, "edt_tel2"));
  edt_cepno1 = addRow(right, 7, 0, QStringLiteral("Cep No"), lineBox(address, "edt_cepno1"));
  edt_fax = addRow(right, 8, 0, QStringLiteral("Fax Tel"), lineBox(address, "edt_fax"));
  // Packed the same way as the left side: spare height goes to the empty row 9.
  right->setRowStretch(9, 1);
  pageGrid->addWidget(address, 0, 1);

  auto* introduction = new QGroupBox(QStringLiteral(" Firma Tanıtım Yazısı "), page);
  introduction->setObjectName(QStringLiteral("GroupBox2"));
  auto* introductionLayout = new QVBoxLayout(introduction);
  edt_firmatanitimi = memoBox(introduction, "edt_firmatanitimi", 0);
  introductionLayout->addWidget(edt_firmatanitimi);
  // Row 1 spans both columns and, with row stretch 1, takes all spare height, so the introduction
  // box grows with the window while the grids above keep their size.
  pageGrid->addWidget(introduction, 1, 0, 1, 2);
  // The data column gets three fifths of the spare width and the address group two fifths: 500
  // spare pixels split as 300 and 200.
  pageGrid->setColumnStretch(0, 3);
  pageGrid->setColumnStretch(1, 2);
  pageGrid->setRowStretch(1, 1);
  return page;
}

// One column of label-and-box rows. The registration date is disabled; sector and status are
// read-only but enabled.
QWidget* Tfrm_kullanicikaydi::buildExtraPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheet2"));
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(10, 12, 10, 8);
  grid->setVerticalSpacing(6);
  edt_kayittarihi =
      addRow(grid, 0, 0, QStringLiteral("Kayıt Tarihi"), lineBox(page, "edt_kayittarihi"));
  readOnly(edt_kayittarihi, true);
  edt_sektor = addRow(grid, 1, 0, QStringLiteral("Sektör"), lineBox(page, "edt_sektor"));
  readOnly(edt_sektor, false);
  edt_durum = addRow(grid, 2, 0, QStringLiteral("Durum"), lineBox(page, "edt_durum"));
  readOnly(edt_durum, false);
  edt_yetkili2 = addRow(grid, 3, 0, QStringLiteral("Yetkili 2"), lineBox(page, "edt_yetkili2"));
  edt_cepno2 = addRow(grid, 4, 0, QStringLiteral("Yet. 2 Cep"), lineBox(page, "edt_cepno2"));
  edt_YETKILI3 = addRow(grid, 5, 0, QStringLiteral("Yetkili 3"), lineBox(page, "edt_YETKILI3"));
  edt_cepno3 = addRow(grid, 6, 0, QStringLiteral("Yet. 3 Cep"), lineBox(page, "edt_cepno3"));
  // All seven boxes are 260 pixels wide. Column 2's stretch takes the rest of the width so the
  // boxes stay beside their labels, and row 7's stretch keeps the rows at the top.
  for (QLineEdit* box :
       {edt_kayittarihi, edt_sektor, edt_durum, edt_yetkili2, edt_cepno2, edt_YETKILI3, edt_cepno3})
    box->setFixedWidth(260);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(7, 1);
  return page;
}

// Save, cancel and change on the left, two greyed notes beside them, and close pushed to the right
// edge by the stretch.
QWidget* Tfrm_kullanicikaydi::buildBottomBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("Panel2"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 6, 8, 8);
  btn_kaydet = commandButton(bar, "btn_kaydet", style()->standardIcon(QStyle::SP_DialogSaveButton),
                             QStringLiteral("Kaydet"));
  btn_iptal = commandButton(bar, "btn_iptal", style()->standardIcon(QStyle::SP_DialogCancelButton),
                            QStringLiteral("İptal"));
  // A drawn pencil and no tooltip, unlike the three buttons that use style icons.
  btn_degistir = commandButton(bar, "btn_degistir", pencilIcon(), QString());
  btn_kapat = commandButton(bar, "btn_kapat", style()->standardIcon(QStyle::SP_DialogCloseButton),
                            QStringLiteral("Kapat"));
  // Clicked, never reached with Tab.
  for (QPushButton* button : {btn_kaydet, btn_iptal, btn_kapat})
    button->setFocusPolicy(Qt::NoFocus);
  row->addWidget(btn_kaydet);
  row->addWidget(btn_iptal);
  row->addWidget(btn_degistir);
  auto* notes = new QVBoxLayout;
  notes->setSpacing(2);
  notes->addWidget(
      greyedNote(bar, QStringLiteral("Program kullanıcı adınız Email adresiniz olacaktır.")));
  notes->addWidget(greyedNote(
      bar, QStringLiteral("Email şifrenizi yazmayınız.Program için farklı şifre giriniz.")));
  row->addSpacing(12);
  row->addLayout(notes);
  row->addStretch(1);
  row->addWidget(btn_kapat);
  // Each button's click runs the matching slot.
  connect(btn_kaydet, &QPushButton::clicked, this, &Tfrm_kullanicikaydi::btn_kaydetClick);
  connect(btn_iptal, &QPushButton::clicked, this, &Tfrm_kullanicikaydi::btn_iptalClick);
  connect(btn_degistir, &QPushButton::clicked, this, &Tfrm_kullanicikaydi::btn_degistirClick);
  connect(btn_kapat, &QPushButton::clicked, this, &Tfrm_kullanicikaydi::btn_kapatClick);
  return bar;
}

// Enter follows the tab order: down the member's data, then the address, then the
// introduction; on the second page from top to bottom.
void Tfrm_kullanicikaydi::setTabOrderOfBoxes() {
  // The disabled boxes (record number, user code, registration date) are left out because they
  // cannot take focus. The chain ends at btn_degistir, the one command button that keeps its focus
  // policy.
  const QList<QWidget*> order{edt_firmaadi,      edt_firmakisaadi, edt_firmaslogani, edt_yetkili1,
                              edt_cepno,         edt_tckimlikno,   edt_vdairesi,     edt_vno,
                              edt_web,           edt_email,        edt_sifre,        edt_adres,
                              edt_semt,          edt_ilce,         edt_il,           edt_ulke,
                              edt_tel1,          edt_tel2,         edt_cepno1,       edt_fax,
                              edt_firmatanitimi, edt_sektor,       edt_durum,        edt_yetkili2,
                              edt_cepno2,        edt_YETKILI3,     edt_cepno3,       btn_degistir};
  // Each call links one neighbouring pair: 28 widgets give 27 links, from the firm name to the
  // change button. Starting at 1 keeps i - 1 in range.
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}
