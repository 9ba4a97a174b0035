#pragma once

// Whether a subscription text is a configuration the core can use, and the
// error kind that marks a subscription as unusable.

#include <cstdint>
#include <optional>
#include <string_view>

#include "client-core/error/error.hpp"
#include "client-core/yaml/yaml_value.hpp"

namespace vantrell::core {

// Why a subscription cannot be used; rides as the payload of its error.
enum class SubscriptionIncompatibility : std::uint8_t {
  // Not a configuration in the core's YAML dialect.
  Format = 0,
  // The server answered with placeholder nodes telling the client to use
  // another format.
  Hint = 1,
};

// "订阅格式不兼容，请选择 Mihomo/Clash Meta YAML 订阅" or
// "订阅服务器返回客户端兼容提示节点，请选择 Mihomo/Clash Meta YAML 订阅".
std::string_view subscription_incompatibility_message(SubscriptionIncompatibility kind);

// The error with the kind's message and the kind as payload.
Error subscription_incompatibility_error(SubscriptionIncompatibility kind);

// 0 or 1 when `error` carries a SubscriptionIncompatibility anywhere in its
// chain (its value), 2 for any other error.
std::uint8_t subscription_format_error_kind(const Error& error);

// Checks a subscription text and returns its document, read as the core
// reads it (merge keys resolved; see YamlMergeKeys). In this order: more
// than 10 MiB: "配置超过 10 MiB 限制"; not one YAML document: "YAML 配置格式错误"
// (the reader's error as cause, with its position); a top level other than a
// mapping (an empty text, a Base64 blob, node links, a list):
// "订阅必须是 mihomo YAML 配置，而非节点链接或 Base64 文本"; neither "proxies"
// nor "proxy-providers" present: "配置中没有 proxies 或 proxy-providers".
Result<YamlMapping> parse_subscription_config(std::string_view text);

// The check of a downloaded subscription before it is accepted; nothing when
// the text may be a usable subscription. Format: the text fails
// parse_subscription_config, or "proxies" (when present and not null) is no
// list, or "proxy-providers" (when present and not null) no mapping. Hint:
// no provider is listed, some proxy's name carries "不支持本机场协议" or
// "请更换以下支持协议的代理软件", the first proxy is of type "ss" with "server"
// and "port", and every proxy has as many keys as the first and the same
// value under every key but "name" (the node list a server sends to clients
// it does not support).
std::optional<SubscriptionIncompatibility> check_subscription_compatibility(std::string_view text);

}  // namespace vantrell::core
