#include "client-ui/globals/labels.hpp"

#include <QCoreApplication>

#include <array>
#include <utility>

namespace vantrell::ui {

namespace {

// The detection keys with their English labels; the Chinese label of each
// key is the key itself.
constexpr std::array<std::pair<const char*, const char*>, 27> kAvailabilityLabels{{
    {"全部结果", "All results"},
    {"确认可用", "Available"},
    {"部分可用", "Partially available"},
    {"仅网页可达", "Website reachable"},
    {"信息已识别", "Identified"},
    {"不可用或受限", "Unavailable or restricted"},
    {"结果未确认", "Unconfirmed"},
    {"超时或失败", "Timed out or failed"},
    {"未检测", "Not checked"},
    {"全部地区", "All regions"},
    {"全部识别地区", "All identified regions"},
    {"未识别地区", "Unknown region"},
    {"全部分类", "All categories"},
    {"IP信息", "IP information"},
    {"全球", "Global"},
    {"东南亚", "Southeast Asia"},
    {"体育", "Sports"},
    {"其他", "Other"},
    {"北美", "North America"},
    {"南美", "South America"},
    {"台湾", "Taiwan"},
    {"大洋洲", "Oceania"},
    {"日本", "Japan"},
    {"欧洲", "Europe"},
    {"非洲", "Africa"},
    {"韩国", "South Korea"},
    {"香港", "Hong Kong"},
}};

// A text pair in the display language, through the installed translation
// (which answers with the English half, or keeps the Chinese source).
QString translated(const char* chinese, const char* english) {
  return QCoreApplication::translate("Labels", chinese, english);
}

}  // namespace

QString Labels::country_name(const QString& code) const {
  return country_name_ ? country_name_(code) : code;
}

QString Labels::availability_label(const QString& key) const {
  const QByteArray bytes = key.toUtf8();
  for (const auto& [chinese, english] : kAvailabilityLabels) {
    if (bytes == chinese) return translated(chinese, english);
  }
  return country_name(key);
}

void Labels::set_country_name_handler(CountryName handler) {
  country_name_ = std::move(handler);
  refresh();
}

void Labels::refresh() {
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

QString LanguageOptions::language_option_label(const QString& code) const {
  if (code == QStringLiteral("system")) return translated("跟随系统", "System");
  return language_name(code);
}

void LanguageOptions::set_language_name_handler(LanguageName handler) {
  language_name_ = std::move(handler);
  refresh();
}

void LanguageOptions::refresh() {
  ++handler_serial_;
  emit handler_serial_changed();
}

}  // namespace vantrell::ui
