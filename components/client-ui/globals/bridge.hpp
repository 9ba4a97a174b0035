#pragma once

// `Bridge`: the one path of user actions from the markup to the host.
//
// The markup calls `action(code, id, value)` (a `UiActionArgs` record) for
// nearly every user action and `open_page(page)` for page changes; the UI
// process installs the handlers that turn them into pipe messages. Until a
// handler is installed, calls are dropped.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace vantrell::ui {

// What one `Bridge.action` call carries.
struct UiActionArgs {
  std::uint8_t code = 0;  // a user action code, 0 to 144
  QString id;
  QString value;
};

class Bridge : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // Numbers the copy requests: copy buttons advance it just before they send
  // a copy action; the UI process reads it when it forwards that action.
  Q_PROPERTY(int copy_request_id READ copy_request_id WRITE set_copy_request_id NOTIFY
                 copy_request_id_changed)
  // Set by the UI process when the window manager asks to close the window;
  // the main window answers it (and clears it).
  Q_PROPERTY(bool close_requested READ close_requested WRITE set_close_requested NOTIFY
                 close_requested_changed)

 public:
  using ActionHandler = std::function<void(const UiActionArgs&)>;
  using ViewStateHandler = std::function<void()>;

  explicit Bridge(QObject* parent = nullptr) : QObject(parent) {}

  int copy_request_id() const { return copy_request_id_; }
  void set_copy_request_id(int value);
  bool close_requested() const { return close_requested_; }
  void set_close_requested(bool value);

  // Sends one action through the installed handler. A code outside 0 to 144
  // is no action and is dropped.
  Q_INVOKABLE void action(int code, const QString& id, const QString& value);
  // Asks the UI process to report the current view state to the host.
  Q_INVOKABLE void view_state_changed();
  // The single entry for page changes: -2 reports the view state, -3 asks to
  // quit (code 134), any other page navigates (code 0, id = the page).
  Q_INVOKABLE void open_page(int page);
  // Adds 1 to copy_request_id, wrapping from 2147483647 back to 1, and
  // returns the new number.
  Q_INVOKABLE int advance_copy_request_id();

  void set_action_handler(ActionHandler handler) { action_handler_ = std::move(handler); }
  void set_view_state_handler(ViewStateHandler handler) {
    view_state_handler_ = std::move(handler);
  }

 signals:
  void copy_request_id_changed();
  void close_requested_changed();

 private:
  int copy_request_id_ = 0;
  bool close_requested_ = false;
  ActionHandler action_handler_;
  ViewStateHandler view_state_handler_;
};

}  // namespace vantrell::ui
