#include "geodata_set.hpp"

#include <fmt/format.h>

#include "client-core/codec/json.hpp"
#include "client-core/geodata/geo_files.hpp"
#include "client-core/geodata/geo_transaction.hpp"
#include "client-core/storage/hash.hpp"
#include "stand_in.hpp"

namespace vantrell::testing {

std::string geodata_file_text(const std::string& tag, const std::string& name) {
  return fmt::format("{} {}: the stand-in core reads no geodata\n", tag, name);
}

core::GeoManifest write_geodata_set(const std::filesystem::path& dir, const std::string& tag,
                                    const std::string& version) {
  std::filesystem::create_directories(dir);
  core::GeoManifest manifest;
  manifest.version = version;
  for (std::string_view name : core::kRequiredGeoFiles) {
    const std::string text = geodata_file_text(tag, std::string(name));
    write_text(dir / name, text);
    manifest.files.push_back(
        core::GeoFile{std::string(name), tag, core::sha256_hex(text), text.size()});
  }
  write_text(dir / core::kGeoManifestFile, core::encode_json_pretty(manifest).value());
  return manifest;
}

core::GeoManifest write_packaged_geodata(const std::filesystem::path& resources) {
  return write_geodata_set(resources, "packaged", kPackagedGeoVersion);
}

std::map<std::string, std::string> geodata_files_of(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (std::string_view name : core::kGeoTransactionFiles) {
    const std::filesystem::path path = dir / name;
    out[std::string(name)] = std::filesystem::exists(path) ? read_text(path) : "";
  }
  return out;
}

}  // namespace vantrell::testing
