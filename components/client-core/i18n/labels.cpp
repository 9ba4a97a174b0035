#include "client-core/i18n/labels.hpp"

namespace vantrell::core {

#define VANTRELL_LABEL(name, chinese, english)                                             \
  std::string_view name(Language language) {                                               \
    return uses_chinese(language) ? std::string_view(chinese) : std::string_view(english); \
  }
#include "client-core/i18n/labels.def"
#undef VANTRELL_LABEL

}  // namespace vantrell::core
