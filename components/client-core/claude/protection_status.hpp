#pragma once

// What the status line says about the Claude protection: off, active,
// being checked, or in error with the reason, from whether it is configured,
// switching, whether the core runs with TUN, and the live guard's last check.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "client-core/codec/json.hpp"

namespace vantrell::core {

// Declaration order is the wire value.
enum class ProtectionState : std::uint8_t { off, active, checking, error };

struct Status {
  ProtectionState state = ProtectionState::off;
  std::string message;
  friend bool operator==(const Status&, const Status&) = default;
};

// One check of the live guard: a state, and the reason when it found a
// problem.
struct ProtectionCheck {
  ProtectionState state = ProtectionState::off;
  std::optional<std::string> message;
  friend bool operator==(const ProtectionCheck&, const ProtectionCheck&) = default;
};

inline constexpr char kGuardStoppedMessage[] = "实时拦截已停止，请重新开启 Claude 保护。";

// The notice for a protection in the given situation (see the .cpp for the
// table of texts).
Status protection_switch_notice(bool configured, bool switching, bool core_running, bool tun_on,
                                const std::optional<ProtectionCheck>& last_check);

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct EnumDescription<ProtectionState> {
  static constexpr std::string_view name = "StatusState";
  static constexpr std::array<std::string_view, 4> spellings{"Off", "Active", "Checking", "Error"};
};

template <>
struct RecordDescription<Status> {
  static constexpr std::string_view name = "Status";
  static constexpr auto fields =
      std::make_tuple(field<&Status::state>("state"), field<&Status::message>("message"));
};

}  // namespace vantrell::core::codec
