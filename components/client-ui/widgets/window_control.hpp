#pragma once

// `WindowControl`: the window-state operations the markup cannot express
// with the Window element alone (it sees one visibility, not the states
// that combine): maximize toggling that leaves full screen without touching
// the maximized state underneath.

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include <QWindow>

namespace vantrell::ui {

class WindowControl : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit WindowControl(QObject* parent = nullptr) : QObject(parent) {}

  // Full screen: leaves full screen, keeping the maximized state. Otherwise
  // flips the maximized state.
  Q_INVOKABLE static void toggle_maximize(QWindow* window);
  // Starts a system resize from the given edges, unless the window fills the
  // screen.
  Q_INVOKABLE static void start_resize(QWindow* window, int edges);
};

}  // namespace vantrell::ui
