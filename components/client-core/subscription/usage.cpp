#include "client-core/subscription/usage.hpp"

#include <limits>

#include "client-core/i18n/formatting.hpp"
#include "client-core/i18n/labels.hpp"
#include "client-core/i18n/messages.hpp"

namespace vantrell::core {

namespace {

struct Usage {
  std::optional<std::uint64_t> upload;
  std::optional<std::uint64_t> download;
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> expire;
};

// Decodes the code point that starts at `i`; 0xFFFD for a malformed sequence.
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
  if (len == 1) return b0 < 0x80 ? b0 : 0xFFFD;
  if (i + len > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  char32_t cp = b0 & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      len = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_white_space(code_point_at(s, 0, len)))
    s.remove_prefix(len);
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    if (!is_white_space(code_point_at(s, start, len)) || start + len != s.size()) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

// An unsigned 64-bit decimal number with an optional leading "+".
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

Usage parse_usage(std::string_view header) {
  Usage usage;
  while (true) {
    const std::size_t end = header.find(';');
    const std::string_view piece = header.substr(0, end);
    if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
      const std::string_view key = trim(piece.substr(0, eq));
      if (const auto value = parse_u64(trim(piece.substr(eq + 1)))) {
        if (key == "upload") usage.upload = value;
        if (key == "download") usage.download = value;
        if (key == "total") usage.total = value;
        if (key == "expire") usage.expire = value;
      }
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return usage;
}

std::optional<std::string> local_time(std::uint64_t seconds, std::string_view pattern) {
  if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return format_local_time(static_cast<std::int64_t>(seconds), pattern);
}

}  // namespace

std::vector<std::string> subscription_usage_parts(std::optional<std::string_view> header,
                                                  std::uint64_t updated, Language language) {
  const Usage usage = header ? parse_usage(*header) : Usage{};
  std::vector<std::string> parts;
  const bool has_total = usage.total && *usage.total != 0;

  if (usage.upload && usage.download) {
    std::uint64_t used = *usage.upload + *usage.download;
    if (used < *usage.upload) used = std::numeric_limits<std::uint64_t>::max();
    std::string amount;
    if (has_total) {
      const SizeParts u = size_parts(used);
      const SizeParts t = size_parts(*usage.total);
      if (used == 0 || u.unit == t.unit) {
        amount = u.number + "/" + t.number + " " + std::string(t.unit);
      } else {
        amount = u.number + " " + std::string(u.unit) + "/" + t.number + " " + std::string(t.unit);
      }
    } else {
      amount = format_size(used);
    }
    parts.push_back(msg_used(language, amount));
  } else {
    if (usage.upload) parts.push_back(msg_upload(language, format_size(*usage.upload)));
    if (usage.download) parts.push_back(msg_download(language, format_size(*usage.download)));
    if (has_total) parts.push_back(msg_total(language, format_size(*usage.total)));
  }

  if (usage.expire) {
    if (*usage.expire == 0) {
      parts.emplace_back(text_no_expiry(language));
    } else if (auto date = local_time(*usage.expire, "%Y-%m-%d")) {
      parts.push_back(msg_expires(language, *date));
    } else {
      parts.emplace_back(text_unknown(language));
    }
  }

  if (parts.empty()) parts.emplace_back(text_usage_expiry_unavailable(language));

  if (updated != 0) {
    if (auto time = local_time(updated, "%m-%d %H:%M"))
      parts.push_back(msg_updated(language, *time));
  }
  return parts;
}

std::string subscription_usage_text(std::optional<std::string_view> header, std::uint64_t updated,
                                    Language language) {
  std::string out;
  for (const std::string& part : subscription_usage_parts(header, updated, language)) {
    if (!out.empty()) out += " · ";
    out += part;
  }
  return out;
}

}  // namespace vantrell::core
