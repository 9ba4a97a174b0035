#pragma once

// The entry of the profile index `profiles.json`. An entry is written as a
// `Profile` (always with a boolean `builtin`) and read as a `ProfileRecord`
// (JSON name "Record"), whose `builtin` may be missing or null; the built-in
// rule then settles it, so every entry a reader returns has `builtin` set.
//
// `profiles.json` is a JSON array of entries, written in the pretty form.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"

namespace vantrell::core {

// The name of the built-in default profile ("默认直连").
inline constexpr std::string_view kBuiltinProfileName = "默认直连";

struct Profile {
  std::string id;  // a UUID text; names the profile's YAML file
  std::string name;
  std::string source;  // subscription address or local file path
  std::uint64_t updated = 0;
  std::optional<std::string> usage;  // written as null when unset
  bool builtin = false;

  friend bool operator==(const Profile&, const Profile&) = default;
};

// What a reader of a profile entry reads; JSON name "Record".
struct ProfileRecord {
  std::string id;
  std::string name;
  std::string source;
  std::uint64_t updated = 0;
  std::optional<std::string> usage;
  std::optional<bool> builtin;  // missing or null: settled by builtin_rule()

  friend bool operator==(const ProfileRecord&, const ProfileRecord&) = default;
};

// Whether `source` parses as an absolute URL with the scheme "http" or "https".
bool is_web_address(std::string_view source);

// The built-in rule for an entry without a `builtin` value: true exactly when
// its source is not a web address, its name is exactly "默认直连" and the last
// component of its source, read as a path, is exactly "default.yaml".
bool builtin_rule(std::string_view name, std::string_view source);

// Takes every field over and settles an unset `builtin` with builtin_rule().
Profile profile_from_record(ProfileRecord record);

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct RecordDescription<Profile> {
  static constexpr std::string_view name = "Profile";
  static constexpr auto fields =
      std::make_tuple(field<&Profile::id>("id"), field<&Profile::name>("name"),
                      field<&Profile::source>("source"), field<&Profile::updated>("updated"),
                      field<&Profile::usage>("usage"), field<&Profile::builtin>("builtin"));
};

template <>
struct RecordDescription<ProfileRecord> {
  static constexpr std::string_view name = "Record";
  static constexpr auto fields = std::make_tuple(
      field<&ProfileRecord::id>("id"), field<&ProfileRecord::name>("name"),
      field<&ProfileRecord::source>("source"), field<&ProfileRecord::updated>("updated"),
      field<&ProfileRecord::usage>("usage"), field<&ProfileRecord::builtin>("builtin").defaulted());
};

// Reads a profile entry as a ProfileRecord and applies the built-in rule;
// writes it as a Profile.
struct ProfileKind {
  using type = Profile;
  template <class D>
  static void read(D& d, Profile& out) {
    ProfileRecord record;
    RecordKind<ProfileRecord>::read(d, record);
    out = profile_from_record(std::move(record));
  }
  template <class W>
  static void write(W& w, const Profile& v) {
    RecordKind<Profile>::write(w, v);
  }
};

template <>
struct DefaultKindOf<Profile> {
  using type = ProfileKind;
};

}  // namespace vantrell::core::codec

namespace vantrell::core {

// Reads `profiles.json` text: an array of entries, each settled by the
// built-in rule. Errors carry their position in the text.
std::expected<std::vector<Profile>, CodecError> read_profiles_json(std::string_view text);

// Reads one entry out of a JSON value (the index loader first parses the
// file into values to see which entries lack `builtin`).
std::expected<Profile, CodecError> read_profile_value(JsonValue value);

// The pretty form of `profiles.json`; an empty index is "[]".
std::string write_profiles_json(const std::vector<Profile>& profiles);

}  // namespace vantrell::core
