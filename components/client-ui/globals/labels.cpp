#include "client-ui/globals/labels.hpp"

namespace vantrell::ui {

QString Labels::country_name(const QString& code) const {
  return country_name_ ? country_name_(code) : code;
}

void Labels::set_country_name_handler(CountryName handler) {
  country_name_ = std::move(handler);
  ++handler_serial_;
  emit handler_serial_changed();
}

void LanguageOptions::set_choices(const QStringList& value) {
  if (value == choices_) return;
  choices_ = value;
  emit choices_changed();
}

QString LanguageOptions::language_name(const QString& code) const {
  if (language_name_) return language_name_(code);
  if (code == QStringLiteral("zh-CN")) return QStringLiteral("简体中文");
  if (code == QStringLiteral("en")) return QStringLiteral("English");
  return code;
}

void LanguageOptions::set_language_name_handler(LanguageName handler) {
  language_name_ = std::move(handler);
  ++handler_serial_;
  emit handler_serial_changed();
}

}  // namespace vantrell::ui
