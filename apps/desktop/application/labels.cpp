#include "desktop/application/labels.hpp"

#include <utility>

namespace vantrell::desktop {

#define DESKTOP_LABEL(name, chinese, english)           \
  std::string_view name(core::Language language) {      \
    return core::localized(language, chinese, english); \
  }
#include "desktop/application/labels.def"
#undef DESKTOP_LABEL

std::optional<std::string_view> english_label(std::string_view chinese) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
#define DESKTOP_LABEL(name, chinese, english) {chinese, english},
#include "desktop/application/labels.def"
#undef DESKTOP_LABEL
  };
  for (const auto& [source, english] : kLabels) {
    if (source == chinese) return english;
  }
  return std::nullopt;
}

}  // namespace vantrell::desktop
