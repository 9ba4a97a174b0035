#include "client-core/config/profiles.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace vantrell::core {

bool is_web_address(std::string_view source) {
  struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return false;
  // Spaces are allowed so that a web address with a blank in its path counts
  // as one; the parse fails for anything that is not an absolute URL.
  const std::string text(source);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return false;
  }
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) return false;
  // libcurl hands the scheme back in lower case.
  const std::string_view s(scheme);
  const bool web = s == "http" || s == "https";
  curl_free(scheme);
  return web;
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
