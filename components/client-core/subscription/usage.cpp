#include "client-core/subscription/usage.hpp"

#include <limits>

#include "client-core/i18n/formatting.hpp"
#include "client-core/i18n/labels.hpp"
#include "client-core/i18n/messages.hpp"
#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

struct Usage {
  std::optional<std::uint64_t> upload;
  std::optional<std::uint64_t> download;
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> expire;
};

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
      const std::string_view key = text::trim_white_space(piece.substr(0, eq));
      if (const auto value = parse_u64(text::trim_white_space(piece.substr(eq + 1)))) {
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
