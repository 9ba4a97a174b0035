#pragma once

// The controller's fixed label texts (labels.def): one function per text,
// giving the Chinese text exactly when the language code is "zh-CN" and the
// English text otherwise.

#include <string_view>

#include "client-core/i18n/language.hpp"

namespace vantrell::desktop {

#define DESKTOP_LABEL(name, chinese, english) std::string_view name(core::Language language);
#include "desktop/application/labels.def"
#undef DESKTOP_LABEL

}  // namespace vantrell::desktop
