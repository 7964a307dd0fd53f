/*
 * Builds a modal dialog with two masked, length-limited password boxes, and on Tamam accepts only
 * when both hold the same non-empty text.
 */
#include "new_password_dialog.h"

#include "dialogs.h"
#include "password_box.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The customise hint with only the title and close hints leaves out the minimise and maximise
// buttons.
NewPasswordDialog::NewPasswordDialog(const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frm_yenisifre"));
  setWindowTitle(QStringLiteral("Şifre Değiştir"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(text, this);
  label->setObjectName(QStringLiteral("lbl_aciklama"));
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* form = new QFormLayout;
  // Each box hides what is typed and refuses any edit that would exceed the password length limit,
  // telling the user.
  const auto passwordBox = [this](const char* name) {
    auto* box = new QLineEdit(this);
    box->setObjectName(QLatin1String(name));
    box->setEchoMode(QLineEdit::Password);
    limitPasswordLength(box);
    return box;
  };
  edt_yeni = passwordBox("edt_yeni");
  edt_tekrar = passwordBox("edt_tekrar");
  form->addRow(QStringLiteral("Yeni Şifre :"), edt_yeni);
  form->addRow(QStringLiteral("Yeni Şifre (Tekrar) :"), edt_tekrar);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* tamam = buttons->addButton(QStringLiteral("Tamam"), QDialogButtonBox::AcceptRole);
  tamam->setObjectName(QStringLiteral("btn_tamam"));
  tamam->setDefault(true);
  // Vazgeç rejects without setting chosen_, so chosen() stays empty.
  QPushButton* vazgec = buttons->addButton(QStringLiteral("Vazgeç"), QDialogButtonBox::RejectRole);
  vazgec->setObjectName(QStringLiteral("btn_vazgec"));
  connect(tamam, &QPushButton::clicked, this, &NewPasswordDialog::tamamClick);
  connect(vazgec, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(380);
}

// An empty first box warns and refocuses it; a mismatch warns, clears only the repeat box and
// focuses it; otherwise the text is stored and the dialog accepted.
void NewPasswordDialog::tamamClick() {
  if (edt_yeni->text().isEmpty()) {
    dialogs().message(this, kNewPasswordEmpty);
    return edt_yeni->setFocus();
  }
  if (edt_yeni->text() != edt_tekrar->text()) {
    dialogs().message(this, kNewPasswordsDiffer);
    edt_tekrar->clear();
    return edt_tekrar->setFocus();
  }
  // Set before accept(), so a caller reading chosen() once the dialog has ended finds the password
  // there.
  chosen_ = edt_yeni->text();
  accept();
}
