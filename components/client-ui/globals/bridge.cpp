#include "client-ui/globals/bridge.hpp"

#include <limits>

namespace vantrell::ui {

namespace {
constexpr int kNavigatePage = 0;
constexpr int kRequestQuit = 134;
constexpr int kLastActionCode = 144;
}  // namespace

void Bridge::set_copy_request_id(int value) {
  if (value == copy_request_id_) return;
  copy_request_id_ = value;
  emit copy_request_id_changed();
}

void Bridge::set_close_requested(bool value) {
  if (value == close_requested_) return;
  close_requested_ = value;
  emit close_requested_changed();
}

void Bridge::action(int code, const QString& id, const QString& value) {
  if (code < 0 || code > kLastActionCode || !action_handler_) return;
  // A copy of the handler: it may replace itself while it runs.
  const auto handler = action_handler_;
  handler(UiActionArgs{static_cast<std::uint8_t>(code), id, value});
}

void Bridge::view_state_changed() {
  if (!view_state_handler_) return;
  const auto handler = view_state_handler_;
  handler();
}

void Bridge::open_page(int page) {
  if (page == -2) {
    view_state_changed();
  } else if (page == -3) {
    action(kRequestQuit, QString(), QString());
  } else {
    action(kNavigatePage, QString::number(page), QString());
  }
}

int Bridge::advance_copy_request_id() {
  const int next = copy_request_id_ >= std::numeric_limits<int>::max() ? 1 : copy_request_id_ + 1;
  set_copy_request_id(next);
  return next;
}

}  // namespace vantrell::ui
