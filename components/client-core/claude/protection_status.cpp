#include "client-core/claude/protection_status.hpp"

namespace vantrell::core {

namespace {

constexpr char kConfirming[] = "正在确认保护连接与实时拦截状态";

}  // namespace

Status protection_switch_notice(bool configured, bool switching, bool core_running, bool tun_on,
                                const std::optional<ProtectionCheck>& last_check) {
  if (switching) return {ProtectionState::checking, "正在切换保护，等待接管验证完成"};
  if (!configured) return {ProtectionState::off, ""};
  if (core_running && tun_on) {
    if (!last_check) return {ProtectionState::checking, kConfirming};
    if (last_check->message) return {ProtectionState::error, *last_check->message};
    if (last_check->state == ProtectionState::active) return {ProtectionState::active, ""};
    return {ProtectionState::checking, kConfirming};
  }
  if (core_running) return {ProtectionState::error, "TUN 未连接，Claude 保护接管未就绪"};
  return {ProtectionState::error, "内核未运行，Claude 保护尚未生效"};
}

}  // namespace vantrell::core
