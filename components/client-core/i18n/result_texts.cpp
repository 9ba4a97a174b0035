#include "client-core/i18n/result_texts.hpp"

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "client-core/claude/regions.hpp"
#include "client-core/claude/same_domain_probe.hpp"
#include "client-core/detection/country_names.hpp"
#include "client-core/i18n/catalogue.hpp"
#include "client-core/i18n/labels.hpp"
#include "client-core/i18n/messages.hpp"
#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

using LabelFn = std::string_view (*)(Language);

LabelFn category_label_fn(ResultCategory category) {
  switch (category) {
    case 1:
      return &text_partially_available;
    case 2:
      return &text_website_reachable;
    case 3:
      return &text_identified;
    case 4:
      return &text_unavailable_or_restricted;
    case 5:
      return &text_result_unconfirmed;
    case 6:
      return &text_timed_out_or_failed;
    case 7:
      return &text_not_checked;
    default:
      return &text_available;
  }
}

struct StatusLabel {
  ResultCategory category;
  std::string_view status;
  LabelFn label;
};

// Status texts the checks write, by category, and the labels they show as.
constexpr std::array<StatusLabel, 20> kStatusLabels{{
    {0, "可用", &text_available},
    {1, "仅网页可用", &text_website_only},
    {1, "仅自制内容", &text_originals_only},
    {2, "可达 · 解锁未确认", &text_reachable_unlock_unconfirmed},
    {3, "已获取地区或网络信息", &text_region_or_network_retrieved},
    {3, "已识别地区", &text_region_identified},
    {4, "地区受限", &text_region_restricted},
    {4, "访问受限", &text_access_restricted},
    {4, "请求限流", &text_rate_limited},
    {4, "出口网络受限", &text_exit_network_restricted},
    {4, "地区不支持", &text_unsupported_region},
    {5, "未确认可用性", &text_availability_unconfirmed},
    {5, "已返回检测信息", &text_check_information_returned},
    {5, "验证拦截，未确认", &text_verification_blocked_unconfirmed},
    {5, "请求被拦截，未确认", &text_request_blocked_unconfirmed},
    {5, "请求被拒绝，未确认", &text_request_denied_unconfirmed},
    {5, "检测失败或结果未确认", &text_check_failed_or_unconfirmed},
    {6, "请求失败，未确认", &text_request_failed_unconfirmed},
    {6, "检测失败，未确认", &text_check_failed_unconfirmed},
    {6, "检测失败", &text_check_failed},
}};

struct ProbeStatus {
  std::string_view status;
  LabelFn label;
};

constexpr std::array<ProbeStatus, 5> kProbeStatuses{{
    {"超时", &text_timed_out},
    {"无法连接", &text_connection_failed},
    {"请求失败", &text_request_failed},
    {"未返回地址", &text_no_address_returned},
    {"检测任务中断", &text_check_interrupted},
}};

// A status code written as exactly three digits, the first from 1 to 9.
std::optional<std::uint16_t> http_status(std::string_view s) {
  if (s.size() != 3 || !text::all_ascii_digits(s) || s[0] == '0') return std::nullopt;
  return static_cast<std::uint16_t>((s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0'));
}

bool failed(const CheckResult& result) {
  return result.state == CheckState::failed;
}

// The probe of the result, when it is the item's probe.
const SameDomainProbe* matching_probe(const CheckResult& result, std::string_view probe_name) {
  if (result.probe && result.probe->name == probe_name) return &*result.probe;
  return nullptr;
}

std::string label_with_exit(std::string_view label, const CheckItem& item,
                            const CheckResult* result, Language language) {
  const auto exit = same_domain_exit_text(item, result, language);
  if (!exit) return std::string(label);
  return join_label_line(label, *exit);
}

}  // namespace

std::string_view category_label(ResultCategory category, Language language) {
  return category_label_fn(category)(language);
}

bool is_category_label(ResultCategory category, std::string_view text) {
  return text == category_display(category) || (category == 2 && text == "网页可达");
}

std::string parse_category_label(ResultCategory category, std::string_view status,
                                 Language language) {
  if (uses_chinese(language)) return std::string(status);
  if (is_category_label(category, status)) return std::string(category_label(category, language));
  for (const StatusLabel& row : kStatusLabels) {
    if (row.category == category && row.status == status) return std::string(row.label(language));
  }
  return std::string(status);
}

ResultCategory result_category(const CheckResult* result) {
  if (!result) return 7;
  if (failed(*result)) return 6;
  return result->category;
}

std::string_view category_display(ResultCategory category) {
  return category_label(category, Language::chinese);
}

std::string_view category_filter_display(std::uint8_t filter) {
  return filter == kAllResultsFilter ? "全部结果" : category_display(filter);
}

std::string category_choice_display(std::optional<std::string_view> name) {
  return name ? std::string(*name) : std::string("全部分类");
}

std::string region_filter_display(const RegionFilter& filter) {
  switch (filter.kind) {
    case RegionFilter::Kind::all_identified:
      return "全部识别地区";
    case RegionFilter::Kind::unidentified:
      return "未识别地区";
    case RegionFilter::Kind::code:
      break;
  }
  if (auto name = country_name_zh(filter.code)) return std::string(*name);
  return filter.code;
}

std::string localize_probe_status(std::string_view text, Language language) {
  for (const ProbeStatus& row : kProbeStatuses) {
    if (row.status == text) return std::string(row.label(language));
  }
  return std::string(text);
}

std::string region_text(std::string_view region, bool unmeasured, Language language) {
  if (unmeasured && region == "未提供") return std::string(text_not_provided(language));
  return std::string(region);
}

std::string latency_text(const CheckResult& result, Language language) {
  if (result.unmeasured) return std::string(text_no_response_measurement(language));
  if (result.latency) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*result.latency).count();
    return fmt::format("{} ms", ms);
  }
  return {};
}

std::optional<std::string> same_domain_exit_text(const CheckItem& item, const CheckResult* result,
                                                 Language language) {
  const auto probe_name = same_domain_probe_name(item);
  if (!probe_name) return std::nullopt;
  std::string exit;
  if (!result) {
    exit = text_pending(language);
  } else if (failed(*result)) {
    exit = text_unconfirmed(language);
  } else if (const SameDomainProbe* probe = matching_probe(*result, *probe_name)) {
    exit = result->exit_address.to_string();
    if (probe->region) {
      std::string region = *probe->region;
      if (!uses_chinese(language)) {
        if (auto key = find_region(region)) {
          if (auto english = region_english_name(*key)) region = *english;
        }
      }
      exit = msg_dot_joined(language, exit, region);
    }
  } else {
    exit = text_unconfirmed(language);
  }
  return same_domain_exit_line(language, exit);
}

std::string exit_cell_text(const CheckItem& item, const CheckResult* result, Language language) {
  if (result && !failed(*result) && result->unmeasured) {
    return label_with_exit(text_no_response_measurement(language), item, result, language);
  }
  return same_domain_exit_text(item, result, language).value_or(std::string());
}

std::string localize_check_detail(std::string_view item_id, const CheckResult& result,
                                  std::string_view detail, Language language) {
  if (uses_chinese(language)) return std::string(detail);
  if (result.category == 6 && result.status == "检测失败，未确认") {
    return localize_message(detail, language);
  }
  constexpr std::string_view kNative = "原生地区检测结果：";
  if (detail.starts_with(kNative)) {
    return msg_native_region_result(language, detail.substr(kNative.size()));
  }
  constexpr std::string_view kDot = " · ";
  if (item_id == "github" && detail.starts_with("HTTP ")) {
    const std::string_view rest = detail.substr(5);
    if (const std::size_t dot = rest.find(kDot); dot != std::string_view::npos) {
      const auto code = http_status(rest.substr(0, dot));
      const std::string_view note = rest.substr(dot + kDot.size());
      if (code && note == "平台明确返回地区限制") {
        return msg_http_status_note(language, *code, text_regional_restriction_reported(language));
      }
      if (code && note == "基础 HTTP 响应检测") {
        return msg_http_status_note(language, *code, text_basic_http_check(language));
      }
    }
  }
  constexpr std::string_view kEgress = "内核访问 Cloudflare 的出口 IP · ";
  if (item_id == "exit-ip" && detail.starts_with(kEgress)) {
    const std::string_view rest = detail.substr(kEgress.size());
    constexpr std::string_view kHttp = " · HTTP ";
    if (const std::size_t at = rest.find(kHttp); at != std::string_view::npos) {
      const std::string_view family = rest.substr(0, at);
      const auto code = http_status(rest.substr(at + kHttp.size()));
      if ((family == "IPv4" || family == "IPv6") && code && *code >= 200 && *code <= 299) {
        return msg_core_egress_ip(language, family, *code);
      }
    }
  }
  return std::string(detail);
}

std::string check_detail_text(const CheckItem& item, const CheckResult& result, Language language) {
  if (failed(result)) return localize_message(result.error, language);
  if (result.unmeasured) {
    return label_with_exit(text_auth_check_not_run(language), item, &result, language);
  }
  if (uses_chinese(language)) return result.detail;

  const auto probe_name = same_domain_probe_name(item);
  if (probe_name && (!result.probe || result.probe->name == *probe_name)) {
    const SameDomainProbe* probe = result.probe ? &*result.probe : nullptr;
    const std::string line = same_domain_probe_line(*probe_name, probe, result.exit_address);
    const std::string_view detail = result.detail;
    if (detail.ends_with(line)) {
      const std::string text = localize_check_detail(
          item.id, result, detail.substr(0, detail.size() - line.size()), language);
      const std::string exit =
          probe ? result.exit_address.to_string() : std::string(text_unconfirmed(language));
      return msg_same_domain_probe_exit(language, text, *probe_name, exit);
    }
  }
  return localize_check_detail(item.id, result, result.detail, language);
}

std::optional<std::string> result_region_key(const CheckResult* result) {
  if (!result || failed(*result)) return std::nullopt;
  return find_region(result->region);
}

std::string join_label_line(std::string_view label, std::optional<std::string_view> text) {
  if (!text) return std::string(label);
  return fmt::format("{}\n{}", label, *text);
}

}  // namespace vantrell::core
