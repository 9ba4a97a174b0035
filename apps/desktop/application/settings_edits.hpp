#pragma once

// The settings inputs the host keeps and checks itself before anything is
// sent: the mixed port, the three schedule intervals, the Fake-IP exclusions
// sub-page, the main window size inputs, and the geodata update button. The
// backend stores the values; the host only keeps what the user is typing,
// reports a bad value where it was typed and sends nothing then.

#include <cstdint>
#include <optional>

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

// The largest schedule intervals; 0 switches a schedule off.
inline constexpr std::uint32_t kDelayIntervalLimitMinutes = 1440;
inline constexpr std::uint32_t kScheduleIntervalLimitMinutes = 10080;
// The default main window size the reset button restores.
inline constexpr std::uint16_t kDefaultWindowWidth = 950;
inline constexpr std::uint16_t kDefaultWindowHeight = 700;

// The UI actions 102 to 106 and 110 to 121; none: not one of them.
std::optional<Task> handle_settings_edit(Application& app, AppEvent& event);

}  // namespace vantrell::desktop
