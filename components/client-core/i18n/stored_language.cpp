// read_stored_language() of language.hpp. It reads settings.json through the
// settings store, so it lives apart from the rest of the language code: that
// part is in client_core_base, which the UI process links without the store.

#include "client-core/config/settings.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/i18n/language.hpp"
#include "client-core/storage/files.hpp"

namespace vantrell::core {

Result<LanguagePreference> read_stored_language(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = settings_file(data_dir);
  auto bytes = read_file_limited(path, kSettingsFileLimit);
  if (!bytes) {
    if (is_not_found(bytes.error())) return LanguagePreference::system;
    return std::unexpected(root_cause(bytes.error()).context("无法读取设置文件：" + path.string()));
  }
  auto preference = read_stored_language_json(*bytes);
  if (!preference) {
    return std::unexpected(
        Error(preference.error().text()).context("设置文件格式错误：" + path.string()));
  }
  return *preference;
}

}  // namespace vantrell::core
