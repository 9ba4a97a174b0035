#include "desktop/application/labels.hpp"

namespace vantrell::desktop {

#define DESKTOP_LABEL(name, chinese, english)           \
  std::string_view name(core::Language language) {      \
    return core::localized(language, chinese, english); \
  }
#include "desktop/application/labels.def"
#undef DESKTOP_LABEL

}  // namespace vantrell::desktop
