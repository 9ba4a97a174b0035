#include "client-core/i18n/catalogue.hpp"

#include <array>
#include <cstdint>
#include <unordered_map>

#include "client-core/detection/route_label.hpp"
#include "client-core/i18n/labels.hpp"
#include "client-core/i18n/messages.hpp"
#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

constexpr CatalogueRow kRows[] = {
#define VANTRELL_MESSAGE(chinese, english) {chinese, english, nullptr},
#define VANTRELL_LABEL_MESSAGE(chinese, label) {chinese, {}, &label},
#include "client-core/i18n/catalogue.def"
#undef VANTRELL_MESSAGE
#undef VANTRELL_LABEL_MESSAGE
};

// Built once, on first use; read-only afterwards.
const std::unordered_map<std::string_view, const CatalogueRow*>& catalogue_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const CatalogueRow*> map;
    map.reserve(std::size(kRows));
    for (const CatalogueRow& row : kRows)
      map.emplace(row.chinese, &row);
    return map;
  }();
  return index;
}

// Composed messages nest only a few levels deep ("head：head：detail"); past
// this depth the rest of a text is shown as it is, so that a long chain of
// separators cannot exhaust the stack or make translation quadratic.
constexpr int kMaxDepth = 16;

bool starts_with(std::string_view s, std::string_view p) {
  return s.starts_with(p);
}
bool ends_with(std::string_view s, std::string_view p) {
  return s.ends_with(p);
}

// Exactly three ASCII digits, the first from 1 to 9.
bool is_http_status(std::string_view s) {
  return s.size() == 3 && text::all_ascii_digits(s) && s[0] != '0';
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric version part: digits, no leading zero, fits 64 bits.
bool is_version_number(std::string_view s) {
  if (!text::all_ascii_digits(s)) return false;
  if (s.size() > 1 && s[0] == '0') return false;
  if (s.size() > 20) return false;
  if (s.size() == 20 && s > "18446744073709551615") return false;
  return true;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; in a pre-release, a
// numeric identifier has no leading zero.
bool is_identifier_list(std::string_view s, bool pre_release) {
  while (true) {
    const std::size_t dot = s.find('.');
    const std::string_view id = s.substr(0, dot);
    if (id.empty()) return false;
    for (char c : id) {
      if (!is_identifier_char(c)) return false;
    }
    if (pre_release && text::all_ascii_digits(id) && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

// MAJOR.MINOR.PATCH with an optional "-pre-release" and "+build".
bool is_semantic_version(std::string_view s) {
  std::string_view build;
  if (const std::size_t plus = s.find('+'); plus != std::string_view::npos) {
    build = s.substr(plus + 1);
    s = s.substr(0, plus);
    if (!is_identifier_list(build, false)) return false;
  }
  if (const std::size_t dash = s.find('-'); dash != std::string_view::npos) {
    if (!is_identifier_list(s.substr(dash + 1), true)) return false;
    s = s.substr(0, dash);
  }
  for (int part = 0; part < 3; ++part) {
    const std::size_t dot = s.find('.');
    if ((part < 2) == (dot == std::string_view::npos)) return false;
    if (!is_version_number(s.substr(0, dot))) return false;
    s = part < 2 ? s.substr(dot + 1) : std::string_view();
  }
  return true;
}

bool is_platform_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
          c == '-')) {
      return false;
    }
  }
  return true;
}

// The part of `text` between `prefix` and `suffix`, when it has both.
std::optional<std::string_view> between(std::string_view text, std::string_view prefix,
                                        std::string_view suffix) {
  if (!starts_with(text, prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  if (!ends_with(text, suffix)) return std::nullopt;
  text.remove_suffix(suffix.size());
  return text;
}

constexpr std::array<std::string_view, 8> kGeoFiles{
    "geoip.dat",    "GeoIP.dat",    "geosite.dat",       "GeoSite.dat",
    "country.mmdb", "Country.mmdb", "GeoLite2-ASN.mmdb", "ASN.mmdb"};

struct Subject {
  std::string_view chinese_prefix;
  std::string_view english;
};

constexpr std::array<Subject, 2> kHttpFailures{{
    {"更新服务器返回 HTTP ", "The update server returned HTTP"},
    {"安装包下载返回 HTTP ", "Package download returned HTTP"},
}};

// The first prefix has an en dash, the other two an ASCII hyphen.
constexpr std::array<Subject, 3> kPositionLimits{{
    {"位置应为 1–", "Position"},
    {"插入位置应为 1-", "Insertion position"},
    {"移动位置应为 1-", "Move position"},
}};

constexpr std::array<Subject, 2> kFakeIpLimits{{
    {"Fake-IP 排除项最多 ", "Fake-IP exclusions"},
    {"Fake-IP 自定义排除项最多 ", "Custom Fake-IP exclusions"},
}};

std::string localize(std::string_view text, Language language, int depth);

constexpr std::string_view kSegmentSeparator = "；";
constexpr std::string_view kLabelSeparator = "：";

std::optional<std::string> route_segments(std::string_view text, Language language, int depth) {
  std::string out;
  const std::string_view separator = text_list_separator(language);
  bool first = true;
  while (true) {
    const std::size_t end = text.find(kSegmentSeparator);
    const std::string_view segment = text.substr(0, end);
    const std::size_t colon = segment.find(kLabelSeparator);
    if (colon == std::string_view::npos) return std::nullopt;
    const auto label = route_label(segment.substr(0, colon), language);
    if (!label) return std::nullopt;
    const std::string detail =
        localize(segment.substr(colon + kLabelSeparator.size()), language, depth + 1);
    if (!first) out += separator;
    out += msg_labelled_detail(language, *label, detail);
    first = false;
    if (end == std::string_view::npos) return out;
    text.remove_prefix(end + kSegmentSeparator.size());
  }
}

std::string localize(std::string_view text, Language language, int depth) {
  if (language == Language::chinese || depth > kMaxDepth) return std::string(text);

  if (auto english = english_message(text, language)) return std::string(*english);

  constexpr std::string_view kOverridePrefix = "全局覆写 YAML 格式错误 · ";
  if (starts_with(text, kOverridePrefix)) {
    return "Invalid global override YAML · " + std::string(text.substr(kOverridePrefix.size()));
  }

  if (auto middle = between(text, "TUN 会话准备失败：", "；请保留网络助手日志")) {
    constexpr std::string_view kStatus = "；子进程状态：";
    if (const std::size_t at = middle->find(kStatus); at != std::string_view::npos) {
      const std::string_view reason = middle->substr(0, at);
      const std::string_view status = middle->substr(at + kStatus.size());
      if (reason == "子进程未返回有效就绪回执") return msg_tun_session_not_ready(language, status);
      if (reason == "准备内核或通信接口超时") return msg_tun_session_timeout(language, status);
    }
  }

  if (auto middle = between(text, "TUN 授权助手未就绪：", "；请检查安装包与系统日志")) {
    return msg_tun_helper_not_ready(language, localize(*middle, language, depth + 1));
  }

  constexpr std::string_view kGeoPrefix = "Geo 发布缺少 ";
  if (starts_with(text, kGeoPrefix)) {
    const std::string_view file = text.substr(kGeoPrefix.size());
    for (std::string_view known : kGeoFiles) {
      if (file == known) return msg_geo_release_missing(language, file);
    }
  }

  for (const Subject& s : kHttpFailures) {
    if (!starts_with(text, s.chinese_prefix)) continue;
    const std::string_view rest = text.substr(s.chinese_prefix.size());
    if (is_http_status(rest.substr(0, rest.find(' ')))) {
      return std::string(s.english) + " " + std::string(rest);
    }
  }

  if (auto middle = between(text, "版本 ", "）")) {
    constexpr std::string_view kMissing = " 缺少本平台安装包或校验文件（";
    if (const std::size_t at = middle->find(kMissing); at != std::string_view::npos) {
      const std::string_view version = middle->substr(0, at);
      const std::string_view platform = middle->substr(at + kMissing.size());
      if (is_semantic_version(version) && is_platform_name(platform)) {
        return "Release " + std::string(version) + " is missing the package or checksum for " +
               std::string(platform);
      }
    }
  }

  if (auto code = between(text, "出口 IP 查询未返回有效结果（HTTP ", "）");
      code && is_http_status(*code)) {
    return "Exit IP lookup returned no valid result (HTTP " + std::string(*code) + ")";
  }

  constexpr std::string_view kTriedSuffix = "（已尝试可用代理和直连）";
  if (ends_with(text, kTriedSuffix)) {
    const std::string_view before = text.substr(0, text.size() - kTriedSuffix.size());
    if (auto segments = route_segments(before, language, depth)) {
      return msg_tried_proxies_and_direct(language, *segments);
    }
  }

  if (auto segments = route_segments(text, language, depth)) return std::move(*segments);

  for (std::string_view separator : {kLabelSeparator, std::string_view(": ")}) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) continue;
    const std::string_view head = text.substr(0, at);
    const auto english_head = english_message(head, language);
    if (!english_head) continue;
    const std::string_view tail = text.substr(at + separator.size());
    std::string out = std::string(*english_head) + ": ";
    const std::size_t line_break = tail.find('\n');
    if ((head == "无法确认 VPN 启动状态" || head == "保护回滚失败") &&
        line_break != std::string_view::npos) {
      out += localize(tail.substr(0, line_break), language, depth + 1);
      out += tail.substr(line_break);
    } else {
      out += localize(tail, language, depth + 1);
    }
    return out;
  }

  for (const Subject& s : kPositionLimits) {
    if (!starts_with(text, s.chinese_prefix)) continue;
    const std::string_view rest = text.substr(s.chinese_prefix.size());
    if (text::all_ascii_digits(rest)) {
      return std::string(s.english) + " must be between 1 and " + std::string(rest);
    }
  }

  for (const Subject& s : kFakeIpLimits) {
    if (!starts_with(text, s.chinese_prefix)) continue;
    const std::string_view rest = text.substr(s.chinese_prefix.size());
    if (!ends_with(rest, " 个")) continue;
    const std::string_view number = rest.substr(0, rest.size() - std::string_view(" 个").size());
    if (text::all_ascii_digits(number)) {
      return std::string(s.english) + " are limited to " + std::string(number) + " entries";
    }
  }

  return std::string(text);
}

}  // namespace

std::optional<std::string_view> english_message(std::string_view text, Language language) {
  const auto& index = catalogue_index();
  const auto it = index.find(text);
  if (it == index.end()) return std::nullopt;
  const CatalogueRow& row = *it->second;
  return row.label ? row.label(language) : row.english;
}

std::string localize_message(std::string_view text, Language language) {
  return localize(text, language, 0);
}

std::optional<std::string> localize_route_segments(std::string_view text, Language language) {
  return route_segments(text, language, 0);
}

std::span<const CatalogueRow> catalogue_rows() {
  return kRows;
}

}  // namespace vantrell::core
