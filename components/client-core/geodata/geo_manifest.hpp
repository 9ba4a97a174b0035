#pragma once

// The records around the core's geodata files:
// - the installed geodata set (`geodata.json` in the data directory, and the
//   `geo` of the control protocol's `Meta`): its version, its time values and
//   one entry per file with the file's digest and size; `installed_at` is
//   written only when set, every other member always;
// - the record of one geodata switch (`geo-transaction.json`) with the digest
//   and size of each backed-up file; `files` and `contents` are written as
//   null when unset;
// - the geodata release feed's release and its assets (read only).
//
// Keys a record does not declare are skipped.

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

struct BackupContents {
  std::string sha256;
  std::uint64_t size = 0;

  friend bool operator==(const BackupContents&, const BackupContents&) = default;
};

struct BackupFile {
  std::string name;
  // None: the file did not exist before the switch.
  std::optional<BackupContents> contents;

  friend bool operator==(const BackupFile&, const BackupFile&) = default;
};

// `geo-transaction.json`.
struct Transaction {
  // The backup directory's name inside the data directory.
  std::string backup;
  // None in a record of the earlier form, whose backup directory holds a
  // whole set with its own manifest.
  std::optional<std::vector<BackupFile>> files;

  friend bool operator==(const Transaction&, const Transaction&) = default;
};

}  // namespace vantrell::core

// The geodata release feed's reply. Its own namespace: the program's release
// feed has a record of the same name (update/metadata.hpp).
namespace vantrell::core::geodata {

struct ReleaseAsset {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::string> digest;
  std::string browser_download_url;

  friend bool operator==(const ReleaseAsset&, const ReleaseAsset&) = default;
};

struct Release {
  std::string tag_name;
  std::string published_at;
  std::vector<ReleaseAsset> assets;

  friend bool operator==(const Release&, const Release&) = default;
};

}  // namespace vantrell::core::geodata

namespace vantrell::core {}  // namespace vantrell::core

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

template <>
struct RecordDescription<BackupContents> {
  static constexpr std::string_view name = "BackupContents";
  static constexpr auto fields = std::make_tuple(field<&BackupContents::sha256>("sha256"),
                                                 field<&BackupContents::size>("size"));
};

template <>
struct RecordDescription<BackupFile> {
  static constexpr std::string_view name = "BackupFile";
  static constexpr auto fields =
      std::make_tuple(field<&BackupFile::name>("name"), field<&BackupFile::contents>("contents"));
};

template <>
struct RecordDescription<Transaction> {
  static constexpr std::string_view name = "Transaction";
  static constexpr auto fields = std::make_tuple(field<&Transaction::backup>("backup"),
                                                 field<&Transaction::files>("files").defaulted());
};

template <>
struct RecordDescription<geodata::ReleaseAsset> {
  using A = geodata::ReleaseAsset;
  static constexpr std::string_view name = "ReleaseAsset";
  static constexpr auto fields =
      std::make_tuple(field<&A::name>("name"), field<&A::size>("size"), field<&A::digest>("digest"),
                      field<&A::browser_download_url>("browser_download_url"));
};

template <>
struct RecordDescription<geodata::Release> {
  using R = geodata::Release;
  static constexpr std::string_view name = "Release";
  static constexpr auto fields =
      std::make_tuple(field<&R::tag_name>("tag_name"), field<&R::published_at>("published_at"),
                      field<&R::assets>("assets"));
};

}  // namespace vantrell::core::codec
