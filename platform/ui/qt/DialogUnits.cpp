// Dialog units to pixels.
#include "platform/ui/qt/DialogUnits.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

namespace platform::ui::qt {

// Turns a dialog template's measurements into pixels. A font, such as one from dialog_font, is
// measured here, and to_pixels scales each number of a rectangle by the result through mul_div.
// Letters 345 pixels wide in all give 345 / 26 = 13, then (13 + 1) / 2 = 7.
BaseUnits base_units(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnits{(letters / 26 + 1) / 2, metrics.height()};
}

int mul_div(int value, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long product = static_cast<long long>(value) * numerator;
  long long divisor = denominator;
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  const long long half = divisor / 2;
  // Integer division truncates toward zero, so half the divisor is first added away from zero: 7 *
  // 6 / 4 gives (42 + 2) / 4 = 11, and -7 gives -11.
  const long long rounded = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
  return static_cast<int>(rounded);
}

QRect to_pixels(int x, int y, int cx, int cy, BaseUnits units) {
  return QRect(mul_div(x, units.x, 4), mul_div(y, units.y, 8), mul_div(cx, units.x, 4),
               mul_div(cy, units.y, 8));
}

QFont dialog_font(const QString& name, int points) {
  QFont font;
  if (name.compare(QStringLiteral("MS Shell Dlg"), Qt::CaseInsensitive) == 0 ||
      name.compare(QStringLiteral("MS Shell Dlg 2"), Qt::CaseInsensitive) == 0 || name.isEmpty()) {
    font = QApplication::font();
  } else {
    font = QFont(name);
  }
  if (points > 0) font.setPointSize(points);
  return font;
}

}  // namespace platform::ui::qt
