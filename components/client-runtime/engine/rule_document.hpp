#pragma once

// A profile's rules as a client's rule view reads them: the subscription's
// own rows, its policies and which shortcut rules it already holds, and the
// short form of that (only the shortcut flags), which the engine keeps for
// one profile at a time keyed by the SHA-256 of the subscription text, so
// that repeated summaries of an unchanged profile parse no YAML.
//
// Every operation runs with the engine lock held by its caller.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/error/error.hpp"
#include "client-core/rules/profile_rules.hpp"
#include "client-core/rules/rule_list.hpp"

namespace vantrell::runtime {

struct Engine;

// The rule summary and the length of the subscription text it was read
// from (the server trims the heap after large ones).
struct RuleSummary {
  core::RuleDocumentSummary summary;
  std::size_t text_length = 0;
};

// The rule view's source of profile `id` from its saved YAML (parsed on the
// blocking pool): "订阅不存在", "配置 ID 无效", the read error, "订阅规则必须是字符串".
boost::asio::awaitable<core::Result<core::RuleDocumentSource>> rule_document_source_of(
    Engine& engine, std::string id);

// The rule document of profile `id`; a remote engine asks its background
// ("rule-document").
boost::asio::awaitable<core::Result<core::RuleDocument>> rule_document(Engine& engine,
                                                                       std::string id);

core::RuleDocument to_rule_document(core::RuleDocumentSource source);

// The summary of profile `id`, answered from the engine's cached summary
// while the profile id and the digest of its text are the same.
boost::asio::awaitable<core::Result<RuleSummary>> rule_summary(Engine& engine, std::string id);

}  // namespace vantrell::runtime
