#include "client-core/i18n/language.hpp"

namespace vantrell::core {

std::string_view language_code(Language language) {
  return language == Language::chinese ? "zh-CN" : "en";
}

bool uses_chinese(Language language) {
  return language_code(language) == "zh-CN";
}

std::string_view localized(Language language, std::string_view chinese, std::string_view english) {
  return language == Language::english ? english : chinese;
}

}  // namespace vantrell::core
