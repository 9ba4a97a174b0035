#include "client-ui/widgets/focus_area.hpp"

#include <QFocusEvent>
#include <QKeyEvent>

namespace vantrell::ui {

FocusArea::FocusArea(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemIsFocusScope, false);
  update_tab_focus();
}

void FocusArea::set_keyboard_focus(bool value) {
  if (value == keyboard_focus_) return;
  keyboard_focus_ = value;
  emit keyboard_focus_changed();
}

void FocusArea::take_pointer_focus() {
  set_keyboard_focus(false);
  if (isEnabled()) forceActiveFocus(Qt::MouseFocusReason);
}

void FocusArea::focusInEvent(QFocusEvent* event) {
  QQuickItem::focusInEvent(event);
  set_keyboard_focus(event->reason() == Qt::TabFocusReason ||
                     event->reason() == Qt::BacktabFocusReason);
}

void FocusArea::keyPressEvent(QKeyEvent* event) {
  set_keyboard_focus(true);
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (event->isAutoRepeat()) {
        event->accept();
        return;
      }
      event->accept();
      emit activated();
      return;
    default:
      event->ignore();
  }
}

void FocusArea::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemEnabledHasChanged) update_tab_focus();
}

void FocusArea::update_tab_focus() {
  // Only an enabled control can be reached by Tab.
  setActiveFocusOnTab(isEnabled());
}

}  // namespace vantrell::ui
