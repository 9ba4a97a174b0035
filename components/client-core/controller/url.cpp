#include "client-core/controller/url.hpp"

#include <fmt/format.h>

namespace vantrell::core::controller {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void percent_encode_byte(std::string& out, unsigned char c) {
  out += '%';
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0x0F];
}

bool path_segment_encodes(unsigned char c) {
  if (c < 0x20 || c >= 0x7F) return true;
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '^':
    case '`':
    case '{':
    case '}':
    case '/':
    case '%':
    case '\\':
      return true;
    default:
      return false;
  }
}

std::string without_tabs_and_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

std::string ControllerUrl::target() const {
  if (query.empty()) return path;
  return path + "?" + query;
}

std::string ControllerUrl::text() const {
  return fmt::format("http://{}:{}{}", host, port, target());
}

void ControllerUrl::append_query_pair(std::string_view name, std::string_view value) {
  if (!query.empty()) query += '&';
  query += form_encode(name);
  query += '=';
  query += form_encode(value);
}

std::string encode_path_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (char ch : without_tabs_and_breaks(segment)) {
    auto c = static_cast<unsigned char>(ch);
    if (path_segment_encodes(c))
      percent_encode_byte(out, c);
    else
      out += ch;
  }
  return out;
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '*' || c == '-' || c == '.' || c == '_';
    if (keep)
      out += ch;
    else if (c == ' ')
      out += '+';
    else
      percent_encode_byte(out, c);
  }
  return out;
}

ControllerUrl url_with_segments(const ControllerUrl& base,
                                std::initializer_list<std::string_view> segments) {
  ControllerUrl url = base;
  url.path.clear();
  url.query.clear();
  for (std::string_view segment : segments) {
    std::string cleaned = without_tabs_and_breaks(segment);
    if (cleaned == "." || cleaned == "..") continue;
    url.path += '/';
    url.path += encode_path_segment(cleaned);
  }
  if (url.path.empty()) url.path = "/";
  return url;
}

}  // namespace vantrell::core::controller
