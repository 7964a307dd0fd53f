#pragma once

#include <QDialog>
#include <optional>

class QLineEdit;

// Asks for a new password, typed twice so that a slip of the hand does not lock the user out.
// Tamam closes it only with two equal, non-empty texts; chosen() then holds the password.
class NewPasswordDialog : public QDialog {
  Q_OBJECT
 public:
  explicit NewPasswordDialog(const QString& text, QWidget* parent = nullptr);

  std::optional<QString> chosen() const { return chosen_; }

 public Q_SLOTS:
  void tamamClick();

 private:
  QLineEdit* edt_yeni = nullptr;
  QLineEdit* edt_tekrar = nullptr;
  std::optional<QString> chosen_;
};

inline const QString kNewPasswordEmpty = QStringLiteral("Şifre Boş Olamaz");
inline const QString kNewPasswordsDiffer =
    QStringLiteral("Yazdığınız iki şifre aynı değil. Lütfen yeni şifrenizi iki kez aynı yazınız.");
