#pragma once

// The tray's three built-in images: 128 × 128 RGBA (rows top to bottom, four
// bytes a pixel, straight alpha), one logo silhouette in one colour on a
// transparent background: 0 blue (proxy off), 1 amber (system proxy), 2 green
// (TUN).

#include <cstdint>
#include <vector>

namespace vantrell::shell {

inline constexpr int kTrayIconSize = 128;

// Image 0, 1 or 2 as RGBA bytes (65,536 bytes).
const std::vector<std::uint8_t>& tray_icon_rgba(int image);

// The same pixels as the status-notifier item carries them: ARGB32 with the
// bytes of each pixel in network order (A, R, G, B).
std::vector<std::uint8_t> rgba_to_network_argb(const std::vector<std::uint8_t>& rgba);

}  // namespace vantrell::shell
