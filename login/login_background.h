#pragma once

#include <QWidget>

// The picture behind the login window's controls: the product's mark on a dark gradient and a
// light card for the sign-in boxes.
class LoginBackground : public QWidget {
 public:
  using QWidget::QWidget;
  static QRect cardRect() { return {292, 36, 252, 244}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};
