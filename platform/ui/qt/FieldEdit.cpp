// Drawing a field from the model's scroll, selection and caret.
#include "platform/ui/qt/FieldEdit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace platform::ui::qt {
namespace {

// The space a line edit keeps between its frame and its text.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

}  // namespace

void FieldEdit::set_scroll(int scroll) {
  if (scroll == m_scroll) return;
  m_scroll = scroll;
  update();
}

QRect FieldEdit::contents_rect() const {
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
  return r.marginsRemoved(textMargins());
}

QRect FieldEdit::text_rect() const {
  return contents_rect().adjusted(kHorizontalMargin, kVerticalMargin, -kHorizontalMargin,
                                  -kVerticalMargin);
}

void FieldEdit::set_focused(bool focused) {
  if (focused == m_focused) return;
  m_focused = focused;
  update();
}

int FieldEdit::offset() const {
  const QFontMetrics metrics(font());
  const QString shown = text();
  const int width = text_rect().width();
  const int scroll = std::clamp(m_scroll, 0, static_cast<int>(shown.size()));
  const int total = metrics.horizontalAdvance(shown);
  // A cell for the caret after the last character.
  int x = std::min(metrics.horizontalAdvance(shown.left(scroll)), std::max(0, total - width + 1));
  const int caret = metrics.horizontalAdvance(shown.left(cursorPosition()));
  x = std::clamp(x, std::max(0, caret - width + 1), std::max(0, caret));
  return std::max(0, x);
}

int FieldEdit::unit_at(QPoint position) const {
  const QFontMetrics metrics(font());
  const QString shown = text();
  const int x = position.x() - text_rect().x() + offset();
  // The boundary nearest the click.
  int previous = 0;
  for (int i = 1; i <= shown.size(); ++i) {
    const int edge = metrics.horizontalAdvance(shown.left(i));
    if (x < (previous + edge + 1) / 2) return i - 1;
    previous = edge;
  }
  return static_cast<int>(shown.size());
}

void FieldEdit::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);

  const QRect area = text_rect();
  // As a line edit does, the text may run into the margins, not over the frame.
  painter.setClipRect(contents_rect());
  const QFontMetrics metrics(font());
  const QString shown = text();
  const int left = area.x() - offset();
  const int top = area.y() + (area.height() - metrics.height() + 1) / 2;
  const QPalette::ColorGroup group = !isEnabled() ? QPalette::Disabled : QPalette::Active;
  const auto x_of = [&](int unit) { return left + metrics.horizontalAdvance(shown.left(unit)); };

  painter.setPen(palette().color(group, QPalette::Text));
  painter.drawText(left, top + metrics.ascent(), shown);
  // The selection is there only while the model's field has the focus (draw_field clears it).
  if (hasSelectedText()) {
    const int start = selectionStart();
    const int end = start + static_cast<int>(selectedText().size());
    const QRect selection(x_of(start), top, x_of(end) - x_of(start), metrics.height());
    painter.fillRect(selection, palette().brush(group, QPalette::Highlight));
    painter.save();
    painter.setClipRect(selection.intersected(contents_rect()));
    painter.setPen(palette().color(group, QPalette::HighlightedText));
    painter.drawText(left, top + metrics.ascent(), shown);
    painter.restore();
  }
  if (m_focused) {
    painter.fillRect(QRect(x_of(cursorPosition()), top, 1, metrics.height()),
                     palette().brush(group, QPalette::Text));
  }
}

}  // namespace platform::ui::qt
