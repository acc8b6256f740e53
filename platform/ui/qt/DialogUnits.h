// Dialog units to pixels, as the dialog manager maps a template onto the screen.
#pragma once
#include <QFont>
#include <QRect>

namespace platform::ui::qt {

// The dialog font's base units in pixels: its average character width and its height.
struct BaseUnits {
  int x = 0;
  int y = 0;
};

// The average width is that of the 52 Latin letters, halved and rounded up from half a pixel,
// and the height is the font's ascent plus descent: the figures a dialog with DS_SETFONT uses.
BaseUnits base_units(const QFont& font);

// value * numerator / denominator rounded to the nearest integer, halves away from zero; a zero
// denominator gives -1.
int mul_div(int value, int numerator, int denominator);

// A control's rectangle: x and cx scale by base x / 4, y and cy by base y / 8, each rounded.
QRect to_pixels(int x, int y, int cx, int cy, BaseUnits units);

// "MS Shell Dlg" (and its "2") is the desktop's UI font at the template's size; any other name
// is that family.
QFont dialog_font(const QString& name, int points);

}  // namespace platform::ui::qt
