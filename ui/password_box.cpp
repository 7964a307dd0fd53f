#include "password_box.h"

#include "dialogs.h"

#include <QLineEdit>
#include <QValidator>

namespace {

// The line box undoes an edit that its validator calls invalid, so the text before it stays
// whole; a length limit of the box itself would cut a paste instead.
class LengthValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    return input.size() > kMaxPasswordLength ? Invalid : Acceptable;
  }
};

}  // namespace

void limitPasswordLength(QLineEdit* box) {
  box->setValidator(new LengthValidator(box));
  QObject::connect(box, &QLineEdit::inputRejected, box,
                   [box] { dialogs().message(box->window(), kPasswordTooLong); });
}
