#pragma once

// The display language and the choice between a Chinese and an English text.
// Chinese is the source language of every text.

#include <cstdint>
#include <string_view>

namespace vantrell::core {

enum class Language : std::uint8_t { chinese, english };

// "zh-CN" or "en".
std::string_view language_code(Language language);

// True when texts are to be shown in Chinese: the language code is exactly
// "zh-CN". Labels and message formatters choose their Chinese text only then.
bool uses_chinese(Language language);

// The English text for English, otherwise the Chinese text.
std::string_view localized(Language language, std::string_view chinese, std::string_view english);

}  // namespace vantrell::core
