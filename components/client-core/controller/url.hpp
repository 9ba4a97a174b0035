#pragma once

// Addresses of the core's controller: the base "http://127.0.0.1:PORT/",
// paths built from percent-encoded segments, and form-encoded query pairs.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vantrell::core::controller {

struct ControllerUrl {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::string path = "/";  // already encoded
  std::string query;       // already encoded, without "?"

  // Path and query as sent on the request line.
  std::string target() const;
  // The whole address, for example "http://127.0.0.1:9090/proxies/GLOBAL".
  std::string text() const;
  // Appends "name=value" in application/x-www-form-urlencoded form.
  void append_query_pair(std::string_view name, std::string_view value);

  friend bool operator==(const ControllerUrl&, const ControllerUrl&) = default;
};

// One path segment in its encoded form: tab, line feed and carriage return
// are removed; control bytes, DEL, non-ASCII bytes, blank, `"#<>?^`{}/%\`
// are percent-encoded.
std::string encode_path_segment(std::string_view segment);

// application/x-www-form-urlencoded: letters, digits and `*-._` stay, the
// blank becomes "+", every other byte is percent-encoded.
std::string form_encode(std::string_view text);

// `base` with its path replaced by the segments; a segment that is "." or
// ".." (after removing tabs and line breaks) is skipped.
ControllerUrl url_with_segments(const ControllerUrl& base,
                                std::initializer_list<std::string_view> segments);

}  // namespace vantrell::core::controller
