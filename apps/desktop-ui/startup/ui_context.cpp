#include "desktop-ui/startup/ui_context.hpp"

namespace vantrell::ui {

namespace {

struct ContextSlot {
  std::unique_ptr<UiContext> context;
  bool in_use = false;
};

ContextSlot& slot() {
  thread_local ContextSlot s;
  return s;
}

}  // namespace

void install_ui_context(std::unique_ptr<UiContext> context) {
  slot().context = std::move(context);
}

std::unique_ptr<UiContext> take_ui_context() {
  return std::move(slot().context);
}

bool with_ui_context(const std::function<void(UiContext&)>& use) {
  auto& s = slot();
  if (!s.context || s.in_use) return false;
  s.in_use = true;
  struct Release {
    ContextSlot& s;
    ~Release() { s.in_use = false; }
  } release{s};
  use(*s.context);
  return true;
}

}  // namespace vantrell::ui
