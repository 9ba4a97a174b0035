#include "client-ui/state/app_state.hpp"

namespace vantrell::ui {

AppState::AppState(QObject* parent) : QObject(parent) {
  connect(this, &AppState::notice_text_changed, this, &AppState::update_notice_blocking);
  connect(this, &AppState::notice_blocks_changed, this, &AppState::update_notice_blocking);
}

void AppState::update_notice_blocking() {
  const bool blocking = notice_blocks_ && !notice_text_.isEmpty();
  if (blocking == notice_blocking_) return;
  notice_blocking_ = blocking;
  emit notice_blocking_changed();
}

}  // namespace vantrell::ui
