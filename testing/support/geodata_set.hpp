#pragma once

// Geodata sets for the tests: the four files the core reads, each a short
// text that names the set, with a manifest `geodata.json` that lists their
// SHA-256 digests and sizes, as a download or a package leaves them.

#include <filesystem>
#include <map>
#include <string>

#include "client-core/geodata/geo_manifest.hpp"

namespace vantrell::testing {

// The packaged set's version: older than any downloaded release.
inline constexpr char kPackagedGeoVersion[] = "stand-in · 1970-01-01T00:00:00Z";

// The content of file `name` of the set tagged `tag`.
std::string geodata_file_text(const std::string& tag, const std::string& name);

// Writes the set tagged `tag` with `version` into `dir` (created when
// missing) and returns its manifest.
core::GeoManifest write_geodata_set(const std::filesystem::path& dir, const std::string& tag,
                                    const std::string& version);

// The packaged set of a resources directory.
core::GeoManifest write_packaged_geodata(const std::filesystem::path& resources);

// The five transaction files of `dir` ("" for a missing one).
std::map<std::string, std::string> geodata_files_of(const std::filesystem::path& dir);

}  // namespace vantrell::testing
