/*
 * Reads, writes, finds and colours the editable boxes of a form through one interface, whether
 * each is a line edit, a combo box or a plain-text memo. Memo text moves across the interface with
 * CR LF line ends.
 */
#include "member_boxes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

bool isBox(const QWidget* widget) {
  if (qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QComboBox*>(widget))
    return true;
  // A line edit whose parent is a combo box is that combo's own editor, so it is not a box in its
  // own right, and boxOf walks up to the combo instead.
  return qobject_cast<const QLineEdit*>(widget) &&
         !qobject_cast<const QComboBox*>(widget->parentWidget());
}

}  // namespace

QString boxText(const QWidget* box) {
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(box))
    return memo->toPlainText().replace('\n', kCrLf);
  if (auto* choice = qobject_cast<const QComboBox*>(box)) return choice->currentText();
  if (auto* edit = qobject_cast<const QLineEdit*>(box)) return edit->text();
  return {};
}

void setBoxText(QWidget* box, const QString& text) {
  if (auto* memo = qobject_cast<QPlainTextEdit*>(box)) {
    memo->setPlainText(QString(text).replace(kCrLf, QStringLiteral("\n")));
  } else if (auto* choice = qobject_cast<QComboBox*>(box)) {
    choice->setEditText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(box)) {
    edit->setText(text);
  }
}

QWidget* boxOf(QWidget* widget) {
  // The climb stops at the enclosing window, so a box in a parent window is never returned.
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (isBox(w)) return w;
    if (w->isWindow()) break;
  }
  return nullptr;
}

void paintBox(QWidget* box, const QColor& colour) {
  QPalette palette = box->palette();
  // Setting both Active and Inactive keeps the colour when focus leaves the window, while the
  // Disabled group is left untouched.
  palette.setColor(QPalette::Active, QPalette::Base, colour);
  palette.setColor(QPalette::Inactive, QPalette::Base, colour);
  box->setPalette(palette);
}

QColor boxColour(const QWidget* box) {
  return box->palette().color(QPalette::Active, QPalette::Base);
}
