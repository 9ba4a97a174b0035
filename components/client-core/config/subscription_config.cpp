#include "client-core/config/subscription_config.hpp"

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
  auto document = parse_yaml(text);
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

}  // namespace vantrell::core
