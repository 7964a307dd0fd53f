#pragma once

// Amounts held exactly as typed: "1000,10" is the digits 100010 and the power of ten -2, not
// the nearest binary fraction. The profit is worked out on these, so 1000,10 − 1000 − 0,10 is
// exactly 0 and no floating-point remainder ever reaches the box or the database.

#include <QLocale>
#include <QString>
#include <optional>
#include <string>

namespace vehicle {

class ExactAmount {
 public:
  ExactAmount() = default;  // zero

  // A number box's text under the regional settings; accepts exactly what readNumber accepts.
  static std::optional<ExactAmount> read(const QString& text, const QLocale& locale = QLocale());

  ExactAmount operator-(const ExactAmount& other) const;
  bool isZero() const { return digits_.empty(); }

  // As a number box shows it: up to 15 significant digits (only what they cannot show is
  // rounded), the regional decimal separator, no thousands separators.
  QString text(const QLocale& locale = QLocale()) const;

 private:
  ExactAmount(bool negative, std::string digits, int exponent);
  void normalise();

  bool negative_ = false;
  std::string digits_;  // decimal digits, most significant first, no leading zeros
  int exponent_ = 0;    // the value is digits_ × 10^exponent_
};

}  // namespace vehicle
