#include "client-core/config/settings.hpp"

#include <cstdio>
#include <cstdlib>

#include "client-core/storage/uuid.hpp"

namespace vantrell::core {

namespace {

[[noreturn]] void stop(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

constexpr std::size_t kSecretIndex = 3;  // position of "secret" in the array form
static_assert(codec::RecordTraits<Settings>::keys[kSecretIndex] == "secret");

// Passes a record's members through to the Settings reader and notes whether
// one of them was "secret".
template <class M>
struct SecretWatchingMap {
  M& inner;
  bool& secret_seen;

  bool next_key(std::string_view& key) {
    if (!inner.next_key(key)) return false;
    if (key == "secret") secret_seen = true;
    return true;
  }
  template <class F>
  void next_value(F&& read) {
    inner.next_value(std::forward<F>(read));
  }
  void skip_value() { inner.skip_value(); }
};

// Passes the array form through and counts its elements.
template <class S>
struct CountingSeq {
  S& inner;
  std::size_t& count;

  template <class F>
  bool next_element(F&& read) {
    if (!inner.next_element(std::forward<F>(read))) return false;
    ++count;
    return true;
  }
};

struct SecretWatchingVisitor {
  codec::RecordVisitor<Settings> record;
  bool& secret_seen;

  std::string expecting() const { return record.expecting(); }

  template <class M>
  void visit_map(M& map) {
    SecretWatchingMap<M> watched{map, secret_seen};
    record.visit_map(watched);
  }
  template <class S>
  void visit_seq(S& seq) {
    std::size_t count = 0;
    CountingSeq<S> counted{seq, count};
    record.visit_seq(counted);
    secret_seen = count > kSecretIndex;
  }
};

}  // namespace

// The one instantiation of the codec's entry points for Settings (settings.hpp).
VANTRELL_JSON_INSTANTIATE(Settings);

std::string generate_secret() {
  return new_uuid_v4().to_string();
}

Settings bundled_settings_defaults() {
  auto defaults = decode_json<Defaults>(kBundledSettingsDefaults);
  if (!defaults) stop("bundled settings defaults must be valid JSON");
  Settings s;
  s.controller_port = defaults->controller_port;
  s.mixed_port = defaults->mixed_port;
  s.dark = defaults->dark;
  s.secret = generate_secret();
  return s;
}

std::string write_settings_json(const Settings& settings) {
  auto text = encode_json_pretty(settings);
  // Settings hold no path fields, the only values whose writing can fail.
  if (!text) stop("settings could not be written as JSON");
  return std::move(*text);
}

std::expected<Settings, CodecError> read_settings_json(std::string_view text) {
  return decode_json<Settings>(text);
}

std::expected<StoredSettings, CodecError> read_settings_json_for_store(std::string_view text) {
  StoredSettings out;
  bool secret_seen = false;
  try {
    codec::TextReader reader(text);
    SecretWatchingVisitor visitor{{out.settings}, secret_seen};
    reader.deserialize_struct(visitor);
    reader.end();
  } catch (CodecError& e) {
    return std::unexpected(std::move(e));
  }
  out.secret_generated = !secret_seen;
  return out;
}

std::expected<LanguagePreference, CodecError> read_stored_language_json(std::string_view text) {
  auto view = decode_json<StoredLanguage>(text);
  if (!view) return std::unexpected(std::move(view.error()));
  return view->language;
}

}  // namespace vantrell::core
