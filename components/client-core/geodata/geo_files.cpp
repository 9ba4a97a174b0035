#include "client-core/geodata/geo_files.hpp"

#include <fcntl.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "client-core/i18n/formatting.hpp"
#include "client-core/storage/file_descriptor.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/storage/hash.hpp"
#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace fs = std::filesystem;

namespace {

// geodata.json is written by ourselves or shipped with the program; the cap
// only keeps a broken file from exhausting memory.
constexpr std::uint64_t kManifestReadCap = 64ull * 1024 * 1024;

const GeoFile* find_entry(const GeoManifest& manifest, std::string_view name) {
  for (const GeoFile& file : manifest.files)
    if (file.name == name) return &file;
  return nullptr;
}

bool digits(std::string_view text, std::size_t from, std::size_t count, int& out) {
  if (from + count > text.size()) return false;
  out = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

Result<GeoManifest> read_geo_manifest(const fs::path& dir) {
  const fs::path path = dir / kGeoManifestFile;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(Error::from_errno(errno).context("Geo 数据清单缺失"));
  auto text = read_fd_limited(file.get(), kManifestReadCap);
  if (!text) return std::unexpected(std::move(text.error()).context("Geo 数据清单缺失"));
  auto manifest = decode_json<GeoManifest>(*text);
  if (!manifest) return std::unexpected(codec_failure(manifest.error()));
  return std::move(*manifest);
}

Result<GeoManifest> verify_geo_manifest(const fs::path& dir) {
  auto manifest = read_geo_manifest(dir);
  if (!manifest) return manifest;
  if (manifest->files.size() != kRequiredGeoFiles.size()) return fail("Geo 数据清单不完整");
  for (std::string_view name : kRequiredGeoFiles) {
    const GeoFile* entry = find_entry(*manifest, name);
    if (!entry) return fail("Geo 数据清单缺少必要文件");
    auto digest = hash_file(dir / name);
    if (!digest)
      return std::unexpected(
          std::move(digest.error()).context(fmt::format("Geo 数据 {} 缺失", name)));
    if (digest->size == 0 || digest->size > kGeoFileSizeLimit || digest->sha256 != entry->sha256 ||
        digest->size != entry->size)
      return fail(fmt::format("Geo 数据 {} 校验失败", name));
  }
  return manifest;
}

std::optional<GeoInstant> parse_rfc3339(std::string_view text) {
  // YYYY-MM-DD(T|t| )hh:mm:ss[.fraction](Z|z|(+|-)hh:mm)
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
      !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day))
    return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  if (!digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) ||
      text[16] != ':' || !digits(text, 17, 2, second))
    return std::nullopt;
  std::size_t pos = 19;
  std::uint32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    std::uint32_t scale = 100000000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      nanos += static_cast<std::uint32_t>(text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  if (pos >= text.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    int oh = 0, om = 0;
    if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !digits(text, pos + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = (oh * 60 + om) * 60;
    if (text[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // A leap second (60) is accepted, as RFC 3339 allows it.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  return GeoInstant{seconds, nanos};
}

namespace {

// Where the last non-empty word of `version` (split at Unicode white space)
// starts and ends; none for a text of blanks only.
std::optional<std::pair<std::size_t, std::size_t>> last_word(std::string_view version) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(version.data());
  std::int32_t i = static_cast<std::int32_t>(version.size());
  std::int32_t end = i;
  std::int32_t start = 0;
  bool in_word = false;
  while (i > 0) {
    const std::int32_t after = i;
    UChar32 c = 0;
    U8_PREV(bytes, 0, i, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (!in_word) {
      if (space)
        end = i;
      else
        in_word = true;
    } else if (space) {
      start = after;
      break;
    }
  }
  if (!in_word) return std::nullopt;
  return std::pair<std::size_t, std::size_t>(static_cast<std::size_t>(start),
                                             static_cast<std::size_t>(end));
}

constexpr std::string_view kLocalTimePattern = "%Y-%m-%d %H:%M:%S";
// The largest second count the date library represents.
constexpr std::uint64_t kLargestInstallTime = 185480451503999;

}  // namespace

std::optional<GeoInstant> geo_version_time(std::string_view version) {
  auto word = last_word(version);
  if (!word) return std::nullopt;
  return parse_rfc3339(version.substr(word->first, word->second - word->first));
}

std::string geodata_summary_text(const GeoManifest& manifest) {
  std::string version = manifest.version;
  if (auto word = last_word(manifest.version)) {
    const std::string_view text = manifest.version;
    auto instant = parse_rfc3339(text.substr(word->first, word->second - word->first));
    std::optional<std::string> local;
    if (instant) local = format_local_time(instant->seconds, kLocalTimePattern);
    if (local) {
      // The download writes "tag · time": the separator stays single.
      std::string_view prefix = text::trim_white_space(text.substr(0, word->first));
      constexpr std::string_view kDot = "·";
      if (prefix.ends_with(kDot))
        prefix = text::trim_white_space(prefix.substr(0, prefix.size() - kDot.size()));
      version = prefix.empty() ? *local : fmt::format("{} · {}", prefix, *local);
    }
  }
  std::string installed = "暂无记录";
  if (manifest.installed_at && *manifest.installed_at <= kLargestInstallTime) {
    if (auto local =
            format_local_time(static_cast<std::int64_t>(*manifest.installed_at), kLocalTimePattern))
      installed = std::move(*local);
  }
  return fmt::format("数据版本：{}\n本机上次更新：{}", version, installed);
}

bool geo_manifest_is_newer(const GeoManifest& candidate, const GeoManifest& local) {
  const auto candidate_time = geo_version_time(candidate.version);
  const auto local_time = geo_version_time(local.version);
  return candidate_time && local_time && *candidate_time > *local_time;
}

bool packaged_geodata_is_newer(const fs::path& packaged_dir, const GeoManifest& local,
                               bool allowed) {
  if (!allowed) return false;
  auto packaged = read_geo_manifest(packaged_dir);
  return packaged && geo_manifest_is_newer(*packaged, local);
}

std::string geodata_status_text(std::string_view text, bool english) {
  constexpr std::string_view kVersion = "数据版本：";
  constexpr std::string_view kUpdated = "\n本机上次更新：";
  if (!english || !text.starts_with(kVersion)) return std::string(text);
  const std::string_view rest = text.substr(kVersion.size());
  const std::size_t split = rest.rfind(kUpdated);
  if (split == std::string_view::npos) return std::string(text);
  std::string_view time = rest.substr(split + kUpdated.size());
  if (time == "暂无记录") time = "No record";
  return fmt::format("Data version: {}\nLast updated locally: {}", rest.substr(0, split), time);
}

}  // namespace vantrell::core
