#include "desktop/presentation/row_builders.hpp"

#include <fmt/format.h>

#include <chrono>

#include "client-core/claude/regions.hpp"
#include "client-core/i18n/formatting.hpp"
#include "client-core/i18n/labels.hpp"
#include "client-core/i18n/result_texts.hpp"
#include "client-core/rules/custom_rules.hpp"
#include "client-core/subscription/usage.hpp"
#include "client-core/text/unicode.hpp"
#include "desktop/application/application.hpp"
#include "desktop/presentation/node_cells.hpp"
#include "desktop/presentation/texts.hpp"

namespace vantrell::desktop {

namespace {

constexpr std::string_view kDash = "—";

// The regional indicator symbol at the start of the text (U+1F1E6 to
// U+1F1FF, four bytes), as the letter it stands for.
std::optional<char> regional_indicator(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (b(0) != 0xF0 || b(1) != 0x9F || b(2) != 0x87 || b(3) < 0xA6 || b(3) > 0xBF)
    return std::nullopt;
  return static_cast<char>('A' + (b(3) - 0xA6));
}

std::int32_t category_tone(core::ResultCategory category) {
  switch (category) {
    case 1:
    case 2:
    case 5:
      return 2;
    case 4:
    case 6:
      return 3;
    case 7:
      return 4;
    default:
      return 1;
  }
}

// The rule with its payload, trimmed: "MATCH" alone when there is no payload.
std::string rule_text(const ConnectionStatus& connection) {
  return std::string(
      core::text::trim_white_space(fmt::format("{} {}", connection.rule, connection.rule_payload)));
}

std::string chain_text(const ConnectionStatus& connection) {
  return fmt::format("{}", fmt::join(connection.chains.rbegin(), connection.chains.rend(), " → "));
}

std::string_view without_trailing_dots(std::string_view text) {
  while (text.ends_with('.'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::string profile_display_name(const core::Profile& profile, core::Language language) {
  if (profile.builtin && profile.name == core::kBuiltinProfileName)
    return std::string(core::text_default_direct(language));
  return profile.name;
}

protocol::ProfileRow profile_row(const core::Profile& profile, const core::Settings& settings,
                                 core::Language language) {
  const bool local = !core::is_web_address(profile.source);
  return protocol::ProfileRow{
      .id = protocol::SharedString(profile.id),
      .name = protocol::SharedString(profile_display_name(profile, language)),
      .source = protocol::SharedString(profile.source),
      .detail = local ? protocol::SharedString(core::text_local_configuration(language))
                      : protocol::SharedString(core::subscription_usage_text(
                            profile.usage, profile.updated, language)),
      .active = settings.active_profile == profile.id,
      .local = local,
      .builtin = profile.builtin};
}

std::string_view rule_source_label(core::RuleSource source) {
  switch (source) {
    case core::RuleSource::custom:
      return "自定义";
    case core::RuleSource::shortcut:
      return "快捷规则";
    case core::RuleSource::subscription:
      return "订阅";
  }
  return "自定义";
}

protocol::RuleRow rule_row(std::uint64_t position, const core::RuleRow& rule, const RulesPage& page,
                           core::Language language) {
  protocol::RuleRow row{.id = protocol::SharedString(rule.id),
                        .position = protocol::SharedString(std::to_string(position + 1)),
                        .source = protocol::SharedString(rule_source_label(rule.source)),
                        .selected = page.selected_key == rule.id,
                        .enabled = rule.enabled,
                        .text = protocol::SharedString(rule.raw)};
  if (auto parsed = core::validate_rule(rule.raw)) {
    row.type = protocol::SharedString(std::move(parsed->kind));
    row.payload = protocol::SharedString(std::move(parsed->payload));
    row.policy = protocol::SharedString(std::move(parsed->policy));
  } else {
    row.type = protocol::SharedString(core::localized(language, "复杂规则", "Complex rule"));
    row.payload = row.text;
    row.policy = protocol::SharedString(kDash);
  }
  return row;
}

core::ResultCategory check_category(const core::CheckResult* result) {
  return core::result_category(result);
}

std::string result_status_text(const core::CheckResult* result, core::ResultCategory category,
                               core::Language language) {
  const std::string_view label = core::category_label(category, language);
  if (result == nullptr) return std::string(label);
  if (result->state == core::CheckState::failed) return result->error;
  if (result->unmeasured) return std::string(label);
  if (!core::is_category_label(category, result->status)) {
    const std::string reason = core::parse_category_label(category, result->status, language);
    if (reason != label) return fmt::format("{} · {}", label, reason);
  }
  return std::string(label);
}

std::optional<std::string> leading_flag_code(std::string_view text) {
  const auto first = regional_indicator(text);
  const auto second = first ? regional_indicator(text.substr(4)) : std::nullopt;
  if (!second) return std::nullopt;
  return std::string{*first, *second};
}

std::string_view strip_leading_flag(std::string_view text) {
  if (!leading_flag_code(text)) return text;
  return core::text::trim_white_space(text.substr(8));
}

std::string result_region_label(const core::CheckResult& result, core::Language language) {
  const std::string location = core::region_text(result.region, result.unmeasured, language);
  const std::string_view rest = strip_leading_flag(location);
  if (!core::uses_chinese(language)) {
    if (const auto key = core::find_region(rest)) {
      if (const auto english = core::region_english_name(*key)) return std::string(*english);
    }
  }
  return std::string(rest);
}

const core::CheckResult* entry_result(const Application& app, const CatalogEntry& entry) {
  const auto found = app.detection.results.find(entry.id);
  return found == app.detection.results.end() ? nullptr : &found->second;
}

protocol::CheckRow check_row(const CatalogEntry& entry, const core::CheckResult* result,
                             core::Language language) {
  const core::ResultCategory category = check_category(result);
  const bool measured = result != nullptr && result->state == core::CheckState::measured;
  protocol::CheckRow row{
      .key = protocol::SharedString(entry.id),
      .title = protocol::SharedString(entry.name),
      .value = protocol::SharedString(result_status_text(result, category, language)),
      .note = protocol::SharedString(core::category_display(category)),
      .tone = category_tone(category),
      .badge_tone = 4};
  if (result != nullptr) {
    row.detail = protocol::SharedString(core::check_detail_text(
        core::CheckItem{.id = entry.id, .same_domain_probe = std::nullopt}, *result, language));
  }
  if (measured && !result->region.empty()) {
    row.source = protocol::SharedString(result_region_label(*result, language));
    if (auto code = leading_flag_code(result->region)) {
      row.code = protocol::SharedString(std::move(*code));
      row.has_code = true;
    }
  }
  if (measured && !result->unmeasured && result->latency) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*result->latency).count();
    row.tail = protocol::SharedString(fmt::format("{} ms", ms));
    row.badge_tone = ms >= 800 ? 3 : ms >= 300 ? 2 : 1;
  }
  return row;
}

protocol::ConnectionRow connection_row(const ConnectionStatus& connection) {
  const ConnectionStatus& c = connection;
  std::string start = c.start;
  if (const auto instant = parse_rfc3339(c.start)) {
    if (auto local = core::format_local_time(instant->first, "%Y-%m-%d %H:%M:%S"))
      start = std::move(*local);
  }
  const bool rates = c.upload_rate && c.download_rate;
  return protocol::ConnectionRow{
      .id = protocol::SharedString(c.id),
      .host =
          protocol::SharedString(fmt::format("{}:{}", connection_host_text(c), c.destination_port)),
      .meta = protocol::SharedString(fmt::format("{} · {}", c.network, start)),
      .rule = protocol::SharedString(rule_text(c)),
      .chain = protocol::SharedString(chain_text(c)),
      .upload_rate = protocol::SharedString(rates ? fmt::format("{}/s", format_size(*c.upload_rate))
                                                  : std::string(kDash)),
      .download_rate = protocol::SharedString(
          rates ? fmt::format("{}/s", format_size(*c.download_rate)) : std::string(kDash)),
      .upload_total = protocol::SharedString(format_size(c.upload)),
      .download_total = protocol::SharedString(format_size(c.download))};
}

std::string_view connection_host_name(const ConnectionStatus& connection) {
  return connection.sniff_host.empty() ? std::string_view(connection.host)
                                       : std::string_view(connection.sniff_host);
}

std::vector<protocol::TextPair> connection_detail_rows(const ConnectionStatus* connection,
                                                       const Application& app,
                                                       core::Language language) {
  if (connection == nullptr) return {};
  const ConnectionStatus& c = *connection;
  std::string looked_up;
  if (app.connection_lookup && app.connection_lookup->connection_id == c.id &&
      app.connection_lookup->host == without_trailing_dots(connection_host_name(c)))
    looked_up = app.connection_lookup->address;
  const auto rate = [](const std::optional<std::uint64_t>& value) {
    return value ? fmt::format("{}/s", core::format_byte_size(*value)) : std::string();
  };
  const auto l = [language](std::string_view chinese, std::string_view english) {
    return core::localized(language, chinese, english);
  };
  const std::pair<std::string_view, std::string> fields[] = {
      {l("连接名称", "Connection"), std::string(connection_host_text(c))},
      {l("域名", "Domain"), c.host},
      {l("嗅探域名", "Sniffed domain"), c.sniff_host},
      {l("目标 IP", "Destination IP"), c.destination_ip.empty() ? looked_up : c.destination_ip},
      {l("目标端口", "Destination port"), c.destination_port},
      {l("协议", "Protocol"), c.network},
      {l("进程", "Process"), c.process},
      {l("匹配规则", "Matched rule"), rule_text(c)},
      {l("代理链", "Proxy chain"), chain_text(c)},
      {l("上传速度", "Upload speed"), c.upload_rate && c.download_rate ? rate(c.upload_rate) : ""},
      {l("下载速度", "Download speed"),
       c.upload_rate && c.download_rate ? rate(c.download_rate) : ""},
      {l("累计上传", "Uploaded"), core::format_byte_size(c.upload)},
      {l("累计下载", "Downloaded"), core::format_byte_size(c.download)},
      {l("开始时间", "Started"), c.start},
      {l("连接 ID", "Connection ID"), c.id},
  };
  std::vector<protocol::TextPair> rows;
  rows.reserve(std::size(fields));
  for (const auto& [label, value] : fields) {
    rows.push_back(protocol::TextPair{
        .first = protocol::SharedString(label),
        .second = protocol::SharedString(value.empty() ? kDash : std::string_view(value))});
  }
  return rows;
}

std::vector<std::string> label_value_lines(const std::vector<protocol::TextPair>& pairs,
                                           core::Language language) {
  std::vector<std::string> lines;
  lines.reserve(pairs.size());
  const bool chinese = core::uses_chinese(language);
  for (const protocol::TextPair& pair : pairs) {
    lines.push_back(chinese ? fmt::format("{}：{}", pair.first.view(), pair.second.view())
                            : fmt::format("{}: {}", pair.first.view(), pair.second.view()));
  }
  return lines;
}

std::string source_line_text(core::Language language, std::string_view first,
                             std::string_view second) {
  return core::uses_chinese(language) ? fmt::format("来源：{} · {}", first, second)
                                      : fmt::format("Source: {} · {}", first, second);
}

bool text_pairs_equal(const std::vector<protocol::TextPair>& a,
                      const std::vector<protocol::TextPair>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].first == b[i].first) || !(a[i].second == b[i].second)) return false;
  }
  return true;
}

}  // namespace vantrell::desktop
