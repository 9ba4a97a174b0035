#pragma once

// The controller's fixed label texts (labels.def): one function per text,
// giving the Chinese text exactly when the language code is "zh-CN" and the
// English text otherwise.

#include <optional>
#include <string_view>

#include "client-core/i18n/language.hpp"

namespace vantrell::desktop {

#define DESKTOP_LABEL(name, chinese, english) std::string_view name(core::Language language);
#include "desktop/application/labels.def"
#undef DESKTOP_LABEL

// The English text of the label whose Chinese text is `chinese`; none for any
// other text. Notices keep the Chinese text they were made with, and the
// presentation shows them in the display language through this.
std::optional<std::string_view> english_label(std::string_view chinese);

}  // namespace vantrell::desktop
