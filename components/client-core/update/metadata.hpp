#pragma once

// The program release feed's reply: one release with its draft and
// pre-release flags and its assets, each with the feed's digest text when
// the feed gives one. Read only; the program never writes it. The geodata
// feed has a record of the same name in its own module (geodata/geo_manifest).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"

namespace vantrell::core::update {

struct Asset {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::string> digest;

  friend bool operator==(const Asset&, const Asset&) = default;
};

struct Release {
  std::string tag_name;
  bool draft = false;
  bool prerelease = false;
  std::vector<Asset> assets;

  friend bool operator==(const Release&, const Release&) = default;
};

}  // namespace vantrell::core::update

namespace vantrell::core::codec {

template <>
struct RecordDescription<update::Asset> {
  using A = update::Asset;
  static constexpr std::string_view name = "Asset";
  // An array may end before the digest; a missing or null digest is unset.
  static constexpr auto fields = std::make_tuple(field<&A::name>("name"), field<&A::size>("size"),
                                                 field<&A::digest>("digest").defaulted());
};

template <>
struct RecordDescription<update::Release> {
  using R = update::Release;
  static constexpr std::string_view name = "Release";
  // A missing asset list is empty; a null one is refused.
  static constexpr auto fields =
      std::make_tuple(field<&R::tag_name>("tag_name"), field<&R::draft>("draft"),
                      field<&R::prerelease>("prerelease"), field<&R::assets>("assets").defaulted());
};

}  // namespace vantrell::core::codec
