#include "client-runtime/engine/operation_guard.hpp"

#include "client-runtime/engine/engine.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;

OperationGuard::OperationGuard(OperationGuard&& other) noexcept
    : slot_(other.slot_), seen_(other.seen_) {
  other.slot_ = nullptr;
}

OperationGuard::~OperationGuard() {
  if (slot_) slot_->busy = false;
}

bool OperationGuard::stopped() const {
  return slot_->stop.generation() != seen_;
}

asio::awaitable<void> OperationGuard::wait_stopped() const {
  co_await slot_->stop.wait_change(seen_);
}

core::Result<OperationGuard> begin_operation(OperationSlot& slot, std::string_view busy_text) {
  if (slot.busy) return core::fail(std::string(busy_text));
  slot.busy = true;
  return OperationGuard(slot, slot.stop.generation());
}

std::optional<std::string> update_cancel_error(
    const OperationGuard& guard, const std::optional<core::WatchedFlagReceiver>& request) {
  if (guard.stopped()) return std::string(kOperationStopped);
  if (request && request->raised()) return std::string(kRequestGone);
  return std::nullopt;
}

}  // namespace vantrell::runtime
