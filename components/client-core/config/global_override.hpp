#pragma once

// The top level of the global override document `merge.yaml`: rule providers
// added to the core's configuration and rule lines placed before and after the
// generated rules. Read from YAML only, never written.
//
// Unlike the JSON records it refuses unknown keys ("unknown field `KEY`,
// expected one of `rule-providers`, `prepend-rules`, `append-rules`"); a key
// given twice fails with "duplicate field `KEY`"; every key is defaulted, so a
// missing key gives an empty value. Expecting text "struct GlobalOverride".
//
// The rule providers are YAML values, so the record is parameterised by the
// mapping type: `GlobalOverride` holds YAML values and is read from YAML
// through the record engine, which gives it the key, default and refusal
// rules above; parse_global_override then checks every entry.
//
// The document itself: `read_global_override_document` gives a client the
// text with its revision; a save first rereads the file and compares the
// revision and enabled state the client saw (`prepare_global_override_save`),
// so that one client's change is never overwritten by another's stale copy.
// Nothing here writes: the engine stages `merge.yaml` with the settings in a
// configuration transaction.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"
#include "client-core/config/documents.hpp"
#include "client-core/error/error.hpp"
#include "client-core/yaml/yaml_value.hpp"

namespace vantrell::core {

inline constexpr std::array<std::string_view, 3> kGlobalOverrideKeys{
    "rule-providers", "prepend-rules", "append-rules"};

template <class Mapping>
struct BasicGlobalOverride {
  Mapping rule_providers{};                // provider name -> definition
  std::vector<std::string> prepend_rules;  // before the generated rules
  std::vector<std::string> append_rules;   // after the generated rules

  friend bool operator==(const BasicGlobalOverride&, const BasicGlobalOverride&) = default;
};

using GlobalOverride = BasicGlobalOverride<YamlMapping>;

inline constexpr std::string_view kGlobalOverrideFileName = "merge.yaml";
// The largest override text and draft file (128 KiB); exactly this is allowed.
inline constexpr std::uint64_t kGlobalOverrideLimit = 131072;

// The data directory joined with "merge.yaml".
std::filesystem::path global_override_file(const std::filesystem::path& data_dir);

// Reads an override draft (or merge.yaml) of at most 128 KiB. The path itself
// must be a regular file, not a symbolic link to one: otherwise
// "覆写草稿不是普通文件". A link swapped in after that check is not followed
// either, and the opened file is checked again. A missing file gives the
// system's "not found" error (is_not_found); a larger file "配置超过 128 KiB 限制".
Result<std::string> read_override_draft(const std::filesystem::path& path);

// merge.yaml with its revision; a missing file reads as the empty text. Every
// other read failure is returned.
Result<OverrideDocument> read_global_override_document(const std::filesystem::path& data_dir,
                                                       bool enabled);

// Succeeds only when both the revision (byte for byte) and the enabled state
// are those of `document`; otherwise "全局覆写已被另一客户端修改，请刷新后重试".
Result<void> check_global_override_revision(const OverrideDocument& document,
                                            std::string_view expected_revision,
                                            bool expected_enabled);

// Rereads merge.yaml, checks the change's revision and expected enabled state
// against it, then parses the change's text. Writes nothing.
Result<GlobalOverride> prepare_global_override_save(const Change& change,
                                                    const std::filesystem::path& data_dir,
                                                    bool current_enabled);

// Checks an override text and returns the override. An empty or null
// document is the empty override. Errors, in this order: over 128 KiB
// ("全局覆写不能超过 131072 字节"); not a YAML mapping of the three keys
// ("全局覆写 YAML 格式错误 · L:C", the reader's error as cause); a bad rule
// provider; an invalid rule ("全局覆写 prepend-rules[N] 规则无效", the rule's
// error as cause).
Result<GlobalOverride> parse_global_override(std::string_view text);

// The override to build the runtime configuration with: none when it is
// disabled or the profile is the built-in one (nothing is read then);
// otherwise merge.yaml read and parsed, a missing file being an error.
Result<std::optional<GlobalOverride>> load_global_override(const std::filesystem::path& data_dir,
                                                           bool enabled, bool builtin);

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <class Mapping>
struct RecordDescription<BasicGlobalOverride<Mapping>> {
  using G = BasicGlobalOverride<Mapping>;
  static constexpr std::string_view name = "GlobalOverride";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields =
      std::make_tuple(field<&G::rule_providers>(kGlobalOverrideKeys[0]).defaulted(),
                      field<&G::prepend_rules>(kGlobalOverrideKeys[1]).defaulted(),
                      field<&G::append_rules>(kGlobalOverrideKeys[2]).defaulted());
};

}  // namespace vantrell::core::codec
