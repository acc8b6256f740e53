// A single-line field drawn from the model's view: its text from the model's first visible unit
// (scroll), its selection while it has the focus, and its caret; Qt's own scrolling of a line
// edit, which would keep a position of its own, plays no part.
#pragma once
#include <QLineEdit>

namespace platform::ui::qt {

class FieldEdit final : public QLineEdit {
 public:
  explicit FieldEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

  // The model's scroll: the first unit of the text the field shows.
  void set_scroll(int scroll);
  // The model's focus, which shows the caret whether or not the window is the active one.
  void set_focused(bool focused);
  // The unit before which a click at `position` puts the caret.
  int unit_at(QPoint position) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect contents_rect() const;  // inside the frame
  QRect text_rect() const;      // where the text starts and ends: the contents less a margin
  // The pixel offset of the text: the model's scroll in pixels, moved only as far as keeps the
  // caret on the field; 0 while the whole text fits.
  int offset() const;

  int m_scroll = 0;
  bool m_focused = false;
};

}  // namespace platform::ui::qt
