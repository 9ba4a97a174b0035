#pragma once

// A set of geodata files and its manifest `geodata.json`: the four files the
// core reads, the check of a whole set against its manifest (sizes and
// SHA-256 digests), which of two sets is newer by the time at the end of its
// version, and the English form of the geodata status line.
//
// The same check serves the live set in the runtime directory, a download's
// staging directory and the packaged set in the install tree. Synchronous
// file code: callers run it on the blocking pool.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client-core/error/error.hpp"
#include "client-core/geodata/geo_manifest.hpp"

namespace vantrell::core {

// The installed names, in the order of every check, backup and copy.
inline constexpr std::array<std::string_view, 4> kRequiredGeoFiles = {"GeoIP.dat", "GeoSite.dat",
                                                                      "Country.mmdb", "ASN.mmdb"};
inline constexpr std::string_view kGeoManifestFile = "geodata.json";
// A geodata file holds 1 byte to 128 MiB.
inline constexpr std::uint64_t kGeoFileSizeLimit = 134217728;

// The manifest of `dir`. Errors: "Geo 数据清单缺失" over the read error; the
// JSON reader's error.
Result<GeoManifest> read_geo_manifest(const std::filesystem::path& dir);

// The manifest of `dir` once every required file matches it. Errors, the
// first failing check ending the verification: those of read_geo_manifest;
// "Geo 数据清单不完整" (not exactly four entries); "Geo 数据清单缺少必要文件";
// "Geo 数据 NAME 缺失" over the hashing error; "Geo 数据 NAME 校验失败" (empty,
// over the limit, or size or lower-case digest not as listed).
Result<GeoManifest> verify_geo_manifest(const std::filesystem::path& dir);

// An RFC 3339 date-time ("T", "t" or a space between date and time, optional
// fraction, "Z" or a numeric offset) as a UTC instant.
struct GeoInstant {
  std::int64_t seconds = 0;  // since the Unix epoch
  std::uint32_t nanos = 0;

  friend auto operator<=>(const GeoInstant&, const GeoInstant&) = default;
};
std::optional<GeoInstant> parse_rfc3339(std::string_view text);

// The last non-empty white-space-separated word of `version`, as an instant.
std::optional<GeoInstant> geo_version_time(std::string_view version);

// With `allowed`: the packaged set's manifest (in `packaged_dir`) carries a
// version time strictly later than `local`'s. A packaged manifest that cannot
// be read, or a missing or unparsable time on either side, is not newer.
bool packaged_geodata_is_newer(const std::filesystem::path& packaged_dir, const GeoManifest& local,
                               bool allowed);
// The ordering itself, for two manifests at hand.
bool geo_manifest_is_newer(const GeoManifest& candidate, const GeoManifest& local);

// The geodata summary of the settings and status views, in Chinese:
// "数据版本：" + version + "\n本机上次更新：" + install time. A version ending in an
// RFC 3339 time shows that time in the local zone ("%Y-%m-%d %H:%M:%S"), after
// the rest of the version and " · " when there is a rest; other versions show
// as they are. The install time is `installed_at` in the local zone, or
// "暂无记录".
std::string geodata_summary_text(const GeoManifest& manifest);

// The English form of the Chinese status line "数据版本：V\n本机上次更新：T"
// ("暂无记录" becoming "No record"); the text unchanged when `english` is
// false or the text has another form.
std::string geodata_status_text(std::string_view text, bool english);

}  // namespace vantrell::core
