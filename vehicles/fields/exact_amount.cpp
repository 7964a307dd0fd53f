#include "exact_amount.h"

#include "vehicle_fields.h"

#include <QByteArray>
#include <algorithm>
#include <limits>
#include <tuple>

namespace vehicle {
namespace {

// Significant digits a number box shows.
constexpr size_t kShownDigits = 15;
// Powers of ten beyond what a double can hold (about ±324) only come from a zero typed with a
// huge exponent; the amount is then taken from its double instead of padding zeros.
constexpr int kExponentLimit = 1000;

struct Notation {
  QString decimalPoint;
  QString minus;
  QString plus;
  QString exponential;
};

bool consume(QStringView& rest, const QString& token, Qt::CaseSensitivity cs = Qt::CaseSensitive) {
  if (token.isEmpty() || !rest.startsWith(token, cs)) return false;
  rest = rest.mid(token.size());
  return true;
}

// Reads [sign] digits [point digits] [exponent [sign] digits]; nothing for any other text.
std::optional<std::tuple<bool, std::string, int>> parse(QStringView rest, const Notation& n) {
  bool negative = false;
  if (consume(rest, n.minus) || consume(rest, QStringLiteral("-")))
    negative = true;
  else if (!consume(rest, n.plus))
    consume(rest, QStringLiteral("+"));
  std::string digits;
  int exponent = 0;
  bool anyDigit = false;
  auto takeDigits = [&](bool fraction) {
    while (!rest.isEmpty() && rest.front().isDigit() && rest.front().unicode() < 128) {
      digits += char(rest.front().unicode());
      if (fraction) --exponent;
      anyDigit = true;
      rest = rest.mid(1);
    }
  };
  takeDigits(false);
  if (consume(rest, n.decimalPoint)) takeDigits(true);
  if (!anyDigit) return std::nullopt;
  if (consume(rest, n.exponential, Qt::CaseInsensitive) ||
      consume(rest, QStringLiteral("e"), Qt::CaseInsensitive)) {
    bool negativePower = false;
    if (consume(rest, n.minus) || consume(rest, QStringLiteral("-")))
      negativePower = true;
    else if (!consume(rest, n.plus))
      consume(rest, QStringLiteral("+"));
    int power = 0;
    bool anyPowerDigit = false;
    while (!rest.isEmpty() && rest.front().isDigit() && rest.front().unicode() < 128) {
      power = power * 10 + (rest.front().unicode() - '0');
      if (power > kExponentLimit) return std::nullopt;
      anyPowerDigit = true;
      rest = rest.mid(1);
    }
    if (!anyPowerDigit) return std::nullopt;
    exponent += negativePower ? -power : power;
  }
  if (!rest.isEmpty()) return std::nullopt;
  return std::tuple{negative, digits, exponent};
}

// a + b and a − b (a ≥ b) on digit strings of equal length.
std::string addDigits(const std::string& a, const std::string& b) {
  std::string sum(a.size() + 1, '0');
  int carry = 0;
  for (size_t i = a.size(); i-- > 0;) {
    const int d = (a[i] - '0') + (b[i] - '0') + carry;
    sum[i + 1] = char('0' + d % 10);
    carry = d / 10;
  }
  sum[0] = char('0' + carry);
  return sum;
}

std::string subtractDigits(const std::string& a, const std::string& b) {
  std::string difference(a.size(), '0');
  int borrow = 0;
  for (size_t i = a.size(); i-- > 0;) {
    int d = (a[i] - '0') - (b[i] - '0') - borrow;
    borrow = d < 0;
    if (borrow) d += 10;
    difference[i] = char('0' + d);
  }
  return difference;
}

}  // namespace

ExactAmount::ExactAmount(bool negative, std::string digits, int exponent)
    : negative_(negative), digits_(std::move(digits)), exponent_(exponent) {
  normalise();
}

void ExactAmount::normalise() {
  const size_t first = digits_.find_first_not_of('0');
  if (first == std::string::npos) {
    *this = ExactAmount();
    return;
  }
  digits_.erase(0, first);
  const size_t last = digits_.find_last_not_of('0');
  exponent_ += int(digits_.size() - 1 - last);
  digits_.erase(last + 1);
}

std::optional<ExactAmount> ExactAmount::read(const QString& text, const QLocale& locale) {
  // The same texts as everywhere else in the editor are numbers.
  const std::optional<double> number = readNumber(text, locale);
  if (!number) return std::nullopt;
  const Notation regional{locale.decimalPoint(), locale.negativeSign(), locale.positiveSign(),
                          locale.exponential()};
  auto parsed = parse(QStringView(text).trimmed(), regional);
  if (!parsed) {
    // Digits this reader does not know: the amount as the double holds it, shortest form.
    const Notation c{QStringLiteral("."), QStringLiteral("-"), QStringLiteral("+"),
                     QStringLiteral("e")};
    parsed = parse(QString::number(*number, 'g', QLocale::FloatingPointShortest), c);
    if (!parsed) return std::nullopt;
  }
  auto [negative, digits, exponent] = *parsed;
  return ExactAmount(negative, std::move(digits), exponent);
}

ExactAmount ExactAmount::operator-(const ExactAmount& other) const {
  if (other.isZero()) return *this;
  ExactAmount subtrahend = other;
  subtrahend.negative_ = !other.negative_;
  if (isZero()) return subtrahend;
  // Both on the smaller power of ten, then on one length.
  const int exponent = std::min(exponent_, subtrahend.exponent_);
  std::string a = digits_ + std::string(size_t(exponent_ - exponent), '0');
  std::string b = subtrahend.digits_ + std::string(size_t(subtrahend.exponent_ - exponent), '0');
  const size_t width = std::max(a.size(), b.size());
  a.insert(0, width - a.size(), '0');
  b.insert(0, width - b.size(), '0');
  if (negative_ == subtrahend.negative_) return ExactAmount(negative_, addDigits(a, b), exponent);
  // Opposite signs: the larger magnitude keeps its sign.
  if (a >= b) return ExactAmount(negative_, subtractDigits(a, b), exponent);
  return ExactAmount(subtrahend.negative_, subtractDigits(b, a), exponent);
}

QString ExactAmount::text(const QLocale& locale) const {
  if (isZero()) return numberText(0.0, locale);
  std::string digits = digits_;
  int exponent = exponent_;
  if (digits.size() > kShownDigits) {
    // Half away from zero, on the exact digits.
    const bool up = digits[kShownDigits] >= '5';
    exponent += int(digits.size() - kShownDigits);
    digits.resize(kShownDigits);
    if (up) {
      std::string one(kShownDigits, '0');
      one.back() = '1';
      digits = addDigits(digits, one);
    }
  }
  // At most fifteen significant digits survive the double and its fifteen-digit format
  // unchanged, so the text shows exactly these digits.
  const QByteArray plain = QByteArray(negative_ ? "-" : "") + QByteArray::fromStdString(digits) +
                           'e' + QByteArray::number(exponent);
  bool ok = false;
  double value = plain.toDouble(&ok);
  if (!ok) {
    // Beyond what a double holds: shown as infinity, which no save accepts; or too small to tell
    // from zero.
    value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative_) value = -value;
  }
  return numberText(value, locale);
}

}  // namespace vehicle
