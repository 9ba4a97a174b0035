#include "client-ui/widgets/window_control.hpp"

#include <QWindow>

namespace vantrell::ui {

void WindowControl::toggle_maximize(QWindow* window) {
  if (window == nullptr) return;
  Qt::WindowStates states = window->windowStates() & ~Qt::WindowMinimized;
  if (states.testFlag(Qt::WindowFullScreen)) {
    states.setFlag(Qt::WindowFullScreen, false);
  } else {
    states.setFlag(Qt::WindowMaximized, !states.testFlag(Qt::WindowMaximized));
  }
  window->setWindowStates(states);
}

void WindowControl::start_resize(QWindow* window, int edges) {
  if (window == nullptr) return;
  const auto states = window->windowStates();
  if (states.testFlag(Qt::WindowMaximized) || states.testFlag(Qt::WindowFullScreen)) return;
  window->startSystemResize(Qt::Edges(edges));
}

}  // namespace vantrell::ui
