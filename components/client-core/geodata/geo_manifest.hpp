#pragma once

// The installed geodata set (`geodata.json` in the data directory, and the
// `geo` of the control protocol's `Meta`): its version, its time values and
// one entry per file with the file's digest and size.
//
// `installed_at` is written only when set; every other member always.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"

namespace vantrell::core {

struct GeoFile {
  std::string name;
  std::string source;
  std::string sha256;
  std::uint64_t size = 0;

  friend bool operator==(const GeoFile&, const GeoFile&) = default;
};

struct GeoManifest {
  std::string version;
  std::uint64_t updated = 0;
  std::optional<std::uint64_t> installed_at;
  std::vector<GeoFile> files;

  friend bool operator==(const GeoManifest&, const GeoManifest&) = default;
};

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct RecordDescription<GeoFile> {
  static constexpr std::string_view name = "GeoFile";
  static constexpr auto fields =
      std::make_tuple(field<&GeoFile::name>("name"), field<&GeoFile::source>("source"),
                      field<&GeoFile::sha256>("sha256"), field<&GeoFile::size>("size"));
};

template <>
struct RecordDescription<GeoManifest> {
  static constexpr std::string_view name = "GeoManifest";
  static constexpr auto fields = std::make_tuple(
      field<&GeoManifest::version>("version"), field<&GeoManifest::updated>("updated"),
      field<&GeoManifest::installed_at>("installed_at").defaulted().omit_when(is_unset),
      field<&GeoManifest::files>("files"));
};

}  // namespace vantrell::core::codec
