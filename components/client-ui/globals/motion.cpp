#include "client-ui/globals/motion.hpp"

namespace vantrell::ui {

void Motion::set_animations_enabled(bool value) {
  if (value == animations_enabled_) return;
  animations_enabled_ = value;
  emit switches_changed();
}

void Motion::set_started(bool value) {
  if (value == started_) return;
  started_ = value;
  emit switches_changed();
}

void Motion::set_reduce_motion(bool value) {
  if (value == reduce_motion_) return;
  reduce_motion_ = value;
  emit switches_changed();
}

}  // namespace vantrell::ui
