#include "client-core/config/profile_index.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "client-core/storage/file_descriptor.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/storage/uuid.hpp"

namespace vantrell::core {

namespace {

namespace fs = std::filesystem;

// The whole file, or none when it does not exist.
Result<std::optional<std::string>> read_whole_file(const fs::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(Error::from_errno(errno));
  }
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(out));
}

// An entry named "默认直连" with an empty source whose file still holds the
// text the built-in profile was once installed with is the built-in profile.
// An invalid id or an unreadable file leaves the entry as it is.
void recognise_legacy_default(const fs::path& data_dir, Profile& profile) {
  if (profile.name != kBuiltinProfileName || !profile.source.empty()) return;
  auto path = profile_file_path(data_dir, profile.id);
  if (!path) return;
  // A larger file cannot be the text; the cap keeps it from being read whole.
  auto text = read_file_limited(*path, kLegacyDefaultProfileText.size());
  if (!text || *text != kLegacyDefaultProfileText) return;
  profile.builtin = true;
  profile.source = std::string(kBuiltinProfileSource);
}

}  // namespace

bool is_valid_profile_id(std::string_view id) {
  return parse_uuid(id).has_value();
}

Result<fs::path> profile_file_path(const fs::path& data_dir, std::string_view id) {
  if (auto uuid = parse_uuid(id); !uuid) {
    return std::unexpected(std::move(uuid.error()).context("配置 ID 无效"));
  }
  return data_dir / kProfilesDirectoryName / (std::string(id) + ".yaml");
}

Result<std::vector<Profile>> load_profiles_index(const fs::path& data_dir, bool upgrade) {
  const fs::path path = data_dir / kProfilesIndexFileName;
  auto text = read_whole_file(path);
  if (!text)
    return std::unexpected(std::move(text.error()).context("无法读取订阅索引：" + path.string()));
  if (!text->has_value()) return std::vector<Profile>();

  const std::string format_error = "订阅索引格式错误：" + path.string();
  // The values show which entries carry the `builtin` key; the records are
  // read from the text itself, so that a key given twice is refused.
  auto values = parse_json_value(**text);
  if (!values) return std::unexpected(codec_failure(values.error()).context(format_error));
  auto records = decode_json<std::vector<ProfileRecord>>(**text);
  if (!records) return std::unexpected(codec_failure(records.error()).context(format_error));
  const auto& elements = values->as_array();

  bool rewrite = false;
  std::vector<Profile> profiles;
  profiles.reserve(records->size());
  for (std::size_t i = 0; i < records->size(); ++i) {
    ProfileRecord& record = (*records)[i];
    const bool has_key = elements[i].is_object() && elements[i].find("builtin") != nullptr;
    if (has_key) {
      // A stored value is kept as it is; null means not built in.
      const bool builtin = record.builtin.value_or(false);
      record.builtin = builtin;
      profiles.push_back(profile_from_record(std::move(record)));
      continue;
    }
    rewrite = rewrite || upgrade;
    Profile profile = profile_from_record(std::move(record));
    recognise_legacy_default(data_dir, profile);
    profiles.push_back(std::move(profile));
  }

  if (rewrite) {
    if (auto saved = save_profiles_index(data_dir, profiles); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
  }
  return profiles;
}

Result<void> save_profiles_index(const fs::path& data_dir, const std::vector<Profile>& profiles) {
  return write_file_atomic(data_dir / kProfilesIndexFileName, write_profiles_json(profiles));
}

}  // namespace vantrell::core
