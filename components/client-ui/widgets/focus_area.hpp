#pragma once

// `FocusArea`: the keyboard side of a clickable widget.
//
// It takes the focus by Tab navigation (while enabled) and on request of the
// widget's pointer handling, and tells the widget whether its focus ring may
// show: `keyboard_focus` turns true when the focus arrives by Tab or Backtab
// and on any key press while focused, and false when the focus arrives any
// other way or the pointer takes it (`take_pointer_focus`). Return, Enter and
// Space raise `activated` and are accepted; every other key travels on to
// the enclosing items.

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>

namespace vantrell::ui {

class FocusArea : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool keyboard_focus READ keyboard_focus WRITE set_keyboard_focus NOTIFY
                 keyboard_focus_changed)

 public:
  explicit FocusArea(QQuickItem* parent = nullptr);

  bool keyboard_focus() const { return keyboard_focus_; }
  void set_keyboard_focus(bool value);

  // A pointer click: the focus moves here without the focus ring.
  Q_INVOKABLE void take_pointer_focus();

 signals:
  void keyboard_focus_changed();
  void activated();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void update_tab_focus();

  bool keyboard_focus_ = false;
};

}  // namespace vantrell::ui
