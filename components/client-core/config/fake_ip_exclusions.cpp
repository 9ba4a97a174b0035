#include "client-core/config/fake_ip_exclusions.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>

#include "client-core/config/settings.hpp"
#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

bool contains_equal(const std::vector<std::string>& list, std::string_view text) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
    return text::equals_ignore_ascii_case(entry, text);
  });
}

bool in_effective_list(const std::vector<FakeIpExclusion>& list, std::string_view text) {
  return std::any_of(list.begin(), list.end(), [&](const FakeIpExclusion& entry) {
    return text::equals_ignore_ascii_case(entry.text, text);
  });
}

Result<void> require_dns_override(const Settings& settings) {
  if (!settings.dns_override) return fail("请先开启 DNS 覆盖");
  return {};
}

std::string count_message(std::string_view prefix) {
  return fmt::format("{}{} 个", prefix, kMaxFakeIpExclusions);
}

}  // namespace

std::string_view builtin_fake_ip_exclusion(std::string_view text) {
  for (std::string_view builtin : BUILTIN_FAKE_IP_EXCLUSIONS) {
    if (text::equals_ignore_ascii_case(builtin, text)) return builtin;
  }
  return {};
}

std::vector<FakeIpExclusion> effective_fake_ip_exclusions(const Settings& settings) {
  std::vector<FakeIpExclusion> list;
  for (const std::string& custom : settings.fake_ip_exclusions) {
    list.push_back({.text = custom, .is_custom = true, .is_builtin = false});
  }
  const std::size_t custom_count = list.size();
  for (std::string_view builtin : BUILTIN_FAKE_IP_EXCLUSIONS) {
    if (contains_equal(settings.fake_ip_disabled_defaults, builtin)) continue;
    bool listed = false;
    for (std::size_t i = 0; i < custom_count; ++i) {
      if (text::equals_ignore_ascii_case(list[i].text, builtin)) {
        list[i].is_builtin = true;
        listed = true;
      }
    }
    if (!listed)
      list.push_back({.text = std::string(builtin), .is_custom = false, .is_builtin = true});
  }
  return list;
}

Result<void> add_fake_ip_exclusions(Settings& settings, const std::vector<std::string>& texts) {
  if (auto on = require_dns_override(settings); !on) return on;
  const auto effective = effective_fake_ip_exclusions(settings);
  std::vector<std::string> next = settings.fake_ip_exclusions;
  bool appended = false;
  for (const std::string& text : texts) {
    if (auto valid = validate_fake_ip_exclusion(text); !valid) return valid;
    if (in_effective_list(effective, text) || contains_equal(next, text)) continue;
    next.push_back(text);
    appended = true;
  }
  if (!appended) return fail("这些排除项已存在");
  if (next.size() > kMaxFakeIpExclusions) return fail(count_message("Fake-IP 自定义排除项最多 "));
  settings.fake_ip_exclusions = std::move(next);
  return {};
}

Result<void> remove_fake_ip_exclusions(Settings& settings, std::string_view text) {
  if (auto on = require_dns_override(settings); !on) return on;
  if (!in_effective_list(effective_fake_ip_exclusions(settings), text)) {
    return fail("未找到排除项，请刷新后重试");
  }
  std::erase_if(settings.fake_ip_exclusions, [&](const std::string& entry) {
    return text::equals_ignore_ascii_case(entry, text);
  });
  const std::string_view builtin = builtin_fake_ip_exclusion(text);
  if (!builtin.empty() && !contains_equal(settings.fake_ip_disabled_defaults, builtin)) {
    settings.fake_ip_disabled_defaults.emplace_back(builtin);
  }
  return {};
}

Result<void> restore_fake_ip_defaults(Settings& settings) {
  if (auto on = require_dns_override(settings); !on) return on;
  settings.fake_ip_disabled_defaults.clear();
  return {};
}

Result<void> validate_fake_ip_exclusion(std::string_view text) {
  if (text::count_chars(text) > kMaxFakeIpExclusionChars) return fail("Fake-IP 排除项过长");
  if (!text::only_letters_digits_or(text, ".-_+*")) {
    return fail("Fake-IP 排除项只能包含域名、通配符和 . - _ + *");
  }
  if (text == "*" || text == "+" || text == "+." || text.starts_with('.') || text.ends_with('.')) {
    return fail("Fake-IP 排除项格式无效");
  }
  return {};
}

Result<std::vector<std::string>> parse_fake_ip_exclusion_input(std::string_view input) {
  std::vector<std::string> taken;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find_first_of(",\n", start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view piece = text::trim_white_space(input.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    if (auto valid = validate_fake_ip_exclusion(piece); !valid) {
      return std::unexpected(std::move(valid.error()));
    }
    if (contains_equal(taken, piece)) continue;
    taken.emplace_back(piece);
  }
  if (taken.size() > kMaxFakeIpExclusions) return fail(count_message("Fake-IP 排除项最多 "));
  return taken;
}

std::string fake_ip_exclusion_rule(std::string_view exclusion) {
  const bool subdomains = exclusion.starts_with("+.");
  if (exclusion.find('*') == std::string_view::npos) {
    if (subdomains) return fmt::format("DOMAIN-SUFFIX,{},real-ip", exclusion.substr(2));
    return fmt::format("DOMAIN,{},real-ip", exclusion);
  }
  const std::string_view body = subdomains ? exclusion.substr(2) : exclusion;
  std::string pattern = subdomains ? R"(^([^.]+\.)*)" : "^";
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    std::size_t dot = body.find('.', start);
    const std::string_view label =
        body.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!first) pattern += R"(\.)";
    pattern += label == "*" ? std::string("[^.]+")
                            : RE2::QuoteMeta(re2::StringPiece(label.data(), label.size()));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return fmt::format("DOMAIN-REGEX,{}$,real-ip", pattern);
}

}  // namespace vantrell::core
