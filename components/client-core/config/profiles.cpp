#include "client-core/config/profiles.hpp"

#include "client-core/http/curl_url.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace vantrell::core {

bool is_web_address(std::string_view source) {
  // Spaces are allowed so that a web address with a blank in its path counts
  // as one; the parse fails for anything that is not an absolute URL.
  const http::CurlUrl url = http::parse_url(source, CURLU_ALLOW_SPACE);
  if (!url) return false;
  // libcurl hands the scheme back in lower case.
  const auto scheme = http::url_part(url.get(), CURLUPART_SCHEME);
  return scheme == "http" || scheme == "https";
}

namespace {

// The last named component of a path: a trailing separator or "." does not
// hide it, and ".." or a bare root has none.
std::string last_path_component(std::string_view text) {
  std::string last;
  for (const auto& part : std::filesystem::path(std::string(text)).relative_path()) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;
    last = s;
  }
  return last == ".." ? std::string() : last;
}

}  // namespace

bool builtin_rule(std::string_view name, std::string_view source) {
  if (is_web_address(source)) return false;
  if (name != kBuiltinProfileName) return false;
  return last_path_component(source) == "default.yaml";
}

Profile profile_from_record(ProfileRecord record) {
  Profile out;
  out.builtin = record.builtin ? *record.builtin : builtin_rule(record.name, record.source);
  out.id = std::move(record.id);
  out.name = std::move(record.name);
  out.source = std::move(record.source);
  out.updated = record.updated;
  out.usage = std::move(record.usage);
  return out;
}

std::expected<std::vector<Profile>, CodecError> read_profiles_json(std::string_view text) {
  return decode_json<std::vector<Profile>>(text);
}

std::expected<Profile, CodecError> read_profile_value(JsonValue value) {
  return decode_json_value<Profile>(std::move(value));
}

std::string write_profiles_json(const std::vector<Profile>& profiles) {
  auto text = encode_json_pretty(profiles);
  if (!text) {
    // Profiles hold only strings, integers and flags; writing them to
    // memory cannot fail.
    std::fprintf(stderr, "profile index could not be written: %s\n", text.error().text().c_str());
    std::abort();
  }
  return std::move(*text);
}

}  // namespace vantrell::core
