#pragma once

// Taking one of the engine's operation slots for a long operation: the
// slot's one permit, held until the guard goes, and the slot's stop signal
// as it was when the guard was taken, so that a stop raised meanwhile (the
// core stopped, the engine's state changed) is seen.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "client-core/download/cancel.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct OperationSlot;

class OperationGuard {
 public:
  OperationGuard(OperationGuard&& other) noexcept;
  OperationGuard& operator=(OperationGuard&&) = delete;
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;
  // Gives the permit back.
  ~OperationGuard();

  // The stop signal was raised since the guard was taken.
  bool stopped() const;
  // Completes once the stop signal is raised (at once when it was already).
  boost::asio::awaitable<void> wait_stopped() const;

 private:
  friend core::Result<OperationGuard> begin_operation(OperationSlot& slot,
                                                      std::string_view busy_text);
  OperationGuard(OperationSlot& slot, std::uint64_t seen) : slot_(&slot), seen_(seen) {}

  OperationSlot* slot_;
  std::uint64_t seen_;
};

// Takes the slot's permit without waiting; `busy_text` when it is held.
core::Result<OperationGuard> begin_operation(OperationSlot& slot, std::string_view busy_text);

inline constexpr char kOperationStopped[] = "内核已停止，更新已取消";
inline constexpr char kRequestGone[] = "请求已断开，更新已取消";

// Why a guarded operation must give up now: the slot's stop
// ("内核已停止，更新已取消") or the requesting connection gone
// ("请求已断开，更新已取消"); none while neither happened.
std::optional<std::string> update_cancel_error(
    const OperationGuard& guard, const std::optional<core::WatchedFlagReceiver>& request);

}  // namespace vantrell::runtime
