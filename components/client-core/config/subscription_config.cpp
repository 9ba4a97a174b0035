#include "client-core/config/subscription_config.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "client-core/storage/files.hpp"
#include "client-core/yaml/yaml_reader.hpp"

namespace vantrell::core {

std::string_view subscription_incompatibility_message(SubscriptionIncompatibility kind) {
  switch (kind) {
    case SubscriptionIncompatibility::Format:
      return "订阅格式不兼容，请选择 Mihomo/Clash Meta YAML 订阅";
    case SubscriptionIncompatibility::Hint:
      return "订阅服务器返回客户端兼容提示节点，请选择 Mihomo/Clash Meta YAML 订阅";
  }
  return {};
}

Error subscription_incompatibility_error(SubscriptionIncompatibility kind) {
  return Error(std::string(subscription_incompatibility_message(kind))).with_payload(kind);
}

std::uint8_t subscription_format_error_kind(const Error& error) {
  if (const auto* kind = error.payload<SubscriptionIncompatibility>()) {
    return static_cast<std::uint8_t>(*kind);
  }
  return 2;
}

Result<YamlMapping> parse_subscription_config(std::string_view text) {
  if (text.size() > kTenMiB) return fail(size_limit_message(kTenMiB));
  // Read as the core reads it: merge keys resolved, so that what the builder
  // removes or sets cannot come back through one.
  auto document = parse_yaml(text, YamlReadOptions{.merge_keys = YamlMergeKeys::resolve});
  if (!document) return std::unexpected(document.error().to_error().context("YAML 配置格式错误"));
  // Only the kind of the top level tells a configuration from node links or
  // a Base64 blob: both read as a plain scalar.
  if (!document->is_mapping()) {
    return fail("订阅必须是 mihomo YAML 配置，而非节点链接或 Base64 文本");
  }
  YamlMapping& mapping = document->as_mapping();
  if (!mapping.contains("proxies") && !mapping.contains("proxy-providers")) {
    return fail("配置中没有 proxies 或 proxy-providers");
  }
  return std::move(mapping);
}

namespace {

bool is_placeholder_list(const YamlSequence& proxies) {
  auto marked = [](const YamlValue& proxy) {
    if (!proxy.is_mapping()) return false;
    const YamlValue* name = proxy.as_mapping().find("name");
    if (!name || !name->is_string()) return false;
    const std::string& text = name->as_string();
    return text.find("不支持本机场协议") != std::string::npos ||
           text.find("请更换以下支持协议的代理软件") != std::string::npos;
  };
  if (std::none_of(proxies.begin(), proxies.end(), marked)) return false;
  if (!proxies.front().is_mapping()) return false;
  const YamlMapping& first = proxies.front().as_mapping();
  const YamlValue* type = first.find("type");
  if (!type || !type->is_string() || type->as_string() != "ss") return false;
  if (!first.contains("server") || !first.contains("port")) return false;
  for (const YamlValue& proxy : proxies) {
    if (!proxy.is_mapping() || proxy.as_mapping().size() != first.size()) return false;
    const YamlMapping& other = proxy.as_mapping();
    for (const YamlEntry& entry : first) {
      if (entry.key.is_string() && entry.key.as_string() == "name") continue;
      const YamlValue* value = other.find(entry.key);
      if (!value || !(*value == entry.value)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<SubscriptionIncompatibility> check_subscription_compatibility(std::string_view text) {
  auto config = parse_subscription_config(text);
  if (!config) return SubscriptionIncompatibility::Format;
  const YamlValue* proxies = config->find("proxies");
  const YamlValue* providers = config->find("proxy-providers");
  if (proxies && !proxies->is_null() && !proxies->is_sequence()) {
    return SubscriptionIncompatibility::Format;
  }
  if (providers && !providers->is_null() && !providers->is_mapping()) {
    return SubscriptionIncompatibility::Format;
  }
  if (providers && providers->is_mapping() && !providers->as_mapping().empty()) return std::nullopt;
  if (!proxies || !proxies->is_sequence() || proxies->as_sequence().empty()) return std::nullopt;
  if (is_placeholder_list(proxies->as_sequence())) return SubscriptionIncompatibility::Hint;
  return std::nullopt;
}

}  // namespace vantrell::core
