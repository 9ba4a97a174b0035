#include "desktop-shell/tray/tray_icons.hpp"

#include <array>
#include <cmath>
#include <cstdlib>

namespace vantrell::shell {

namespace {

struct Colour {
  std::uint8_t r, g, b;
};

constexpr std::array<Colour, 3> kColours{{{63, 157, 252}, {252, 168, 36}, {82, 195, 102}}};

double distance_to_segment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// The logo: a round badge with a "V" cut out of it.
bool inside_logo(double x, double y) {
  constexpr double kCentre = kTrayIconSize / 2.0;
  if (std::hypot(x - kCentre, y - kCentre) > 60) return false;
  constexpr double kStroke = 8;
  const bool in_v = distance_to_segment(x, y, 38, 38, 64, 94) < kStroke ||
                    distance_to_segment(x, y, 90, 38, 64, 94) < kStroke;
  return !in_v;
}

std::vector<std::uint8_t> draw(Colour colour) {
  constexpr int kSamples = 4;  // per axis, for smooth edges
  std::vector<std::uint8_t> pixels(kTrayIconSize * kTrayIconSize * 4);
  for (int y = 0; y < kTrayIconSize; ++y) {
    for (int x = 0; x < kTrayIconSize; ++x) {
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          covered += inside_logo(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
      std::uint8_t* p = &pixels[(y * kTrayIconSize + x) * 4];
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
      p[3] = static_cast<std::uint8_t>(covered * 255 / (kSamples * kSamples));
    }
  }
  return pixels;
}

}  // namespace

const std::vector<std::uint8_t>& tray_icon_rgba(int image) {
  static const std::array<std::vector<std::uint8_t>, 3> images{draw(kColours[0]), draw(kColours[1]),
                                                               draw(kColours[2])};
  if (image < 0 || image > 2) std::abort();  // only three images exist
  return images[static_cast<std::size_t>(image)];
}

std::vector<std::uint8_t> rgba_to_network_argb(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> argb(rgba.size());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  return argb;
}

}  // namespace vantrell::shell
