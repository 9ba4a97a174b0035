#include "client-runtime/engine/rule_document.hpp"

#include "client-core/async/blocking_pool.hpp"
#include "client-core/storage/hash.hpp"
#include "client-runtime/control/client.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/profile_ops.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;

namespace {

core::Result<core::RuleDocumentSource> parse_source(std::string id, bool builtin,
                                                    std::string text) {
  return core::rule_document_source(id, builtin, text);
}

struct DigestedText {
  std::string digest;
  std::string text;
};

DigestedText digest_text(std::string text) {
  std::string digest = core::sha256_hex(text);
  return {std::move(digest), std::move(text)};
}

}  // namespace

asio::awaitable<core::Result<core::RuleDocumentSource>> rule_document_source_of(Engine& engine,
                                                                                std::string id) {
  core::Result<ProfileYaml> yaml = co_await read_profile_yaml(engine, id);
  if (!yaml) co_return std::unexpected(std::move(yaml.error()));
  // Jobs for the pool are named before the call: g++ 12 destroys a
  // capturing temporary of a co_await expression twice.
  auto parse = [id = std::move(id), builtin = yaml->builtin,
                text = std::move(yaml->text)]() mutable {
    return parse_source(std::move(id), builtin, std::move(text));
  };
  co_return co_await core::run_blocking(engine.pool, std::move(parse));
}

core::RuleDocument to_rule_document(core::RuleDocumentSource source) {
  return core::RuleDocument{std::move(source.profile_id), source.builtin, std::move(source.rows),
                            std::move(source.policies), source.present};
}

asio::awaitable<core::Result<core::RuleDocument>> rule_document(Engine& engine, std::string id) {
  if (engine.remote) {
    core::control::Command command = core::control::command::RuleDocument{std::move(id), false};
    co_return co_await send_command_with_timeout<core::RuleDocument>(*engine.remote,
                                                                     std::move(command));
  }
  core::Result<core::RuleDocumentSource> source = co_await rule_document_source_of(engine, id);
  if (!source) co_return std::unexpected(std::move(source.error()));
  co_return to_rule_document(std::move(*source));
}

asio::awaitable<core::Result<RuleSummary>> rule_summary(Engine& engine, std::string id) {
  core::Result<ProfileYaml> yaml = co_await read_profile_yaml(engine, id);
  if (!yaml) co_return std::unexpected(std::move(yaml.error()));
  const std::size_t length = yaml->text.size();
  const bool builtin = yaml->builtin;
  // The digest is taken on the pool: a subscription may be megabytes.
  auto digest = [text = std::move(yaml->text)]() mutable { return digest_text(std::move(text)); };
  DigestedText digested = co_await core::run_blocking(engine.pool, std::move(digest));
  if (const auto& cached = engine.rule_summary_cache;
      cached && cached->profile_id == id && cached->digest == digested.digest) {
    co_return RuleSummary{{cached->profile_id, cached->builtin, cached->included}, length};
  }
  auto shortcuts_of = [id, builtin, text = std::move(digested.text)] {
    return core::subscription_shortcut_state(id, builtin, text);
  };
  core::Result<core::SubscriptionShortcuts> shortcuts =
      co_await core::run_blocking(engine.pool, std::move(shortcuts_of));
  if (!shortcuts) co_return std::unexpected(std::move(shortcuts.error()));
  engine.rule_summary_cache =
      RuleSummaryCache{id, std::move(digested.digest), builtin, shortcuts->present};
  co_return RuleSummary{{std::move(id), builtin, shortcuts->present}, length};
}

}  // namespace vantrell::runtime
