#pragma once

// The control commands: what a control client asks the backend to do, one
// command per request. `Command` is an internally tagged union (tag key
// "command", kebab-case spellings) of 45 variants; the variant "rule-change"
// carries the rule edit `RuleChange`, itself internally tagged (tag key
// "action").
//
// Writing puts the tag first, then the variant's fields in declaration order;
// an unset optional field is written as null and `summary_only` is left out
// when false. Reading takes the members in any order, ignores unknown ones
// and refuses a known one given twice; the array form lists the tag and then
// the fields in order.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "client-core/codec/json.hpp"
#include "client-core/config/documents.hpp"
#include "client-core/config/protection.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/config/source_view.hpp"
#include "client-core/control/status.hpp"
#include "client-core/rules/profile_rules.hpp"

namespace vantrell::core::control {

// --- rule edits ------------------------------------------------------------------

namespace rule_change {
struct Add {
  std::string raw;  // the rule's text
  std::uint64_t position = 0;
  bool enabled = false;
  friend bool operator==(const Add&, const Add&) = default;
};
struct Edit {
  std::string rule;  // a rule id
  std::string raw;
  friend bool operator==(const Edit&, const Edit&) = default;
};
struct Remove {
  std::string rule;
  friend bool operator==(const Remove&, const Remove&) = default;
};
struct Move {
  std::string rule;
  std::uint64_t position = 0;
  friend bool operator==(const Move&, const Move&) = default;
};
struct Enable {
  std::string rule;
  bool enabled = false;
  friend bool operator==(const Enable&, const Enable&) = default;
};
struct Shortcut {
  std::uint64_t index = 0;  // one of the five rule shortcuts
  bool enabled = false;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};
}  // namespace rule_change

using RuleChange = std::variant<rule_change::Add, rule_change::Edit, rule_change::Remove,
                                rule_change::Move, rule_change::Enable, rule_change::Shortcut>;

// --- commands ------------------------------------------------------------------------

namespace command {
// Variants without fields.
struct Meta {
  friend bool operator==(const Meta&, const Meta&) = default;
};
struct Start {
  friend bool operator==(const Start&, const Start&) = default;
};
struct Stop {
  friend bool operator==(const Stop&, const Stop&) = default;
};
struct Restart {
  friend bool operator==(const Restart&, const Restart&) = default;
};
struct RecoverNetwork {
  friend bool operator==(const RecoverNetwork&, const RecoverNetwork&) = default;
};
struct RecoverUnreachable {
  friend bool operator==(const RecoverUnreachable&, const RecoverUnreachable&) = default;
};
struct Shutdown {
  friend bool operator==(const Shutdown&, const Shutdown&) = default;
};
struct Quit {
  friend bool operator==(const Quit&, const Quit&) = default;
};
struct GlobalOverrideDocument {
  friend bool operator==(const GlobalOverrideDocument&, const GlobalOverrideDocument&) = default;
};
struct TrayNodes {
  friend bool operator==(const TrayNodes&, const TrayNodes&) = default;
};
struct ExportLogs {
  friend bool operator==(const ExportLogs&, const ExportLogs&) = default;
};
struct GeoUpdate {
  friend bool operator==(const GeoUpdate&, const GeoUpdate&) = default;
};
struct CheckConfig {
  friend bool operator==(const CheckConfig&, const CheckConfig&) = default;
};
struct EffectiveConfig {
  friend bool operator==(const EffectiveConfig&, const EffectiveConfig&) = default;
};
struct UpdateInstall {
  friend bool operator==(const UpdateInstall&, const UpdateInstall&) = default;
};
struct UpdatePrepareTerminal {
  friend bool operator==(const UpdatePrepareTerminal&, const UpdatePrepareTerminal&) = default;
};

// Variants with fields.
struct Snapshot {
  Scope scope = Scope::home;
  bool header = false;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
struct Settings {
  core::Settings settings;
  // The settings as the client last saw them; never a held null.
  std::optional<JsonValue> expected;
  friend bool operator==(const Settings&, const Settings&) = default;
};
struct RuleOverrides {
  core::RuleOverrides overrides;
  friend bool operator==(const RuleOverrides&, const RuleOverrides&) = default;
};
struct ConfigSet {
  std::string key;
  JsonValue value;  // any value, null included
  friend bool operator==(const ConfigSet&, const ConfigSet&) = default;
};
struct RuleChange {
  std::string id;  // profile id
  control::RuleChange change;
  friend bool operator==(const RuleChange&, const RuleChange&) = default;
};
struct ActiveShortcut {
  std::string id;
  std::uint64_t index = 0;
  bool enabled = false;
  friend bool operator==(const ActiveShortcut&, const ActiveShortcut&) = default;
};
struct Ports {
  std::uint16_t mixed = 0;
  friend bool operator==(const Ports&, const Ports&) = default;
};
struct Import {
  std::string name;
  std::string source;
  std::optional<std::string> id;  // absent: a new profile
  bool expect_current = false;
  friend bool operator==(const Import&, const Import&) = default;
};
struct EditProfile {
  std::string id;
  std::string name;
  std::string source;
  friend bool operator==(const EditProfile&, const EditProfile&) = default;
};
struct Activate {
  std::string id;
  friend bool operator==(const Activate&, const Activate&) = default;
};
struct DeleteProfile {
  std::string id;
  friend bool operator==(const DeleteProfile&, const DeleteProfile&) = default;
};
struct RuleDocument {
  std::string id;
  bool summary_only = false;
  friend bool operator==(const RuleDocument&, const RuleDocument&) = default;
};
struct SaveRules {
  std::string id;
  ProfileRules rules;
  std::optional<std::string> expected;  // the rules revision the client last saw
  friend bool operator==(const SaveRules&, const SaveRules&) = default;
};
struct SubscriptionSource {
  SourceRequest request;
  friend bool operator==(const SubscriptionSource&, const SubscriptionSource&) = default;
};
struct SaveGlobalOverride {
  Change change;
  friend bool operator==(const SaveGlobalOverride&, const SaveGlobalOverride&) = default;
};
struct CheckGlobalOverride {
  Change change;
  friend bool operator==(const CheckGlobalOverride&, const CheckGlobalOverride&) = default;
};
struct Select {
  std::string group;
  std::string node;
  friend bool operator==(const Select&, const Select&) = default;
};
struct Mode {
  std::string mode;
  friend bool operator==(const Mode&, const Mode&) = default;
};
struct Proxy {
  ProxyMode mode = ProxyMode::off;
  friend bool operator==(const Proxy&, const Proxy&) = default;
};
struct Protect {
  bool enabled = false;
  friend bool operator==(const Protect&, const Protect&) = default;
};
struct Delay {
  std::optional<std::string> name;
  bool group = false;
  friend bool operator==(const Delay&, const Delay&) = default;
};
struct Close {
  std::optional<std::string> id;  // absent: every connection
  friend bool operator==(const Close&, const Close&) = default;
};
struct Logs {
  bool clear = false;
  friend bool operator==(const Logs&, const Logs&) = default;
};
struct RecordFailure {
  std::string message;
  friend bool operator==(const RecordFailure&, const RecordFailure&) = default;
};
struct GeoInstall {
  std::filesystem::path path;
  friend bool operator==(const GeoInstall&, const GeoInstall&) = default;
};
struct Notify {
  std::string title;
  std::string message;
  friend bool operator==(const Notify&, const Notify&) = default;
};
struct Autostart {
  std::optional<bool> enabled;  // absent: only ask
  friend bool operator==(const Autostart&, const Autostart&) = default;
};
struct UpdateSelected {
  std::string version;
  bool preview = false;
  bool terminal = false;
  bool start_after_install = false;
  friend bool operator==(const UpdateSelected&, const UpdateSelected&) = default;
};
struct UpdateCommitTerminal {
  std::filesystem::path directory;
  friend bool operator==(const UpdateCommitTerminal&, const UpdateCommitTerminal&) = default;
};
}  // namespace command

// In the order of the tags' declaration (variant numbers 0 to 44).
using Command = std::variant<
    command::Meta, command::Snapshot, command::Start, command::Stop, command::Restart,
    command::RecoverNetwork, command::RecoverUnreachable, command::Shutdown, command::Quit,
    command::Settings, command::RuleOverrides, command::ConfigSet, command::RuleChange,
    command::ActiveShortcut, command::Ports, command::Import, command::EditProfile,
    command::Activate, command::DeleteProfile, command::RuleDocument, command::SaveRules,
    command::GlobalOverrideDocument, command::SubscriptionSource, command::SaveGlobalOverride,
    command::CheckGlobalOverride, command::Select, command::Mode, command::Proxy, command::Protect,
    command::TrayNodes, command::Delay, command::Close, command::Logs, command::ExportLogs,
    command::RecordFailure, command::GeoUpdate, command::GeoInstall, command::CheckConfig,
    command::EffectiveConfig, command::Notify, command::Autostart, command::UpdateInstall,
    command::UpdatePrepareTerminal, command::UpdateSelected, command::UpdateCommitTerminal>;

// The command's tag ("meta", "rule-change", ...).
std::string_view command_tag(const Command& command);

}  // namespace vantrell::core::control

namespace vantrell::core::codec {

// --- rule edits ------------------------------------------------------------------

template <>
struct RecordDescription<control::rule_change::Add> {
  using R = control::rule_change::Add;
  static constexpr std::string_view name = "RuleChange::Add";
  static constexpr auto fields =
      std::make_tuple(field<&R::raw>("raw"), field<&R::position, CountKind>("position"),
                      field<&R::enabled>("enabled"));
};
template <>
struct RecordDescription<control::rule_change::Edit> {
  using R = control::rule_change::Edit;
  static constexpr std::string_view name = "RuleChange::Edit";
  static constexpr auto fields = std::make_tuple(field<&R::rule>("rule"), field<&R::raw>("raw"));
};
template <>
struct RecordDescription<control::rule_change::Remove> {
  using R = control::rule_change::Remove;
  static constexpr std::string_view name = "RuleChange::Remove";
  static constexpr auto fields = std::make_tuple(field<&R::rule>("rule"));
};
template <>
struct RecordDescription<control::rule_change::Move> {
  using R = control::rule_change::Move;
  static constexpr std::string_view name = "RuleChange::Move";
  static constexpr auto fields =
      std::make_tuple(field<&R::rule>("rule"), field<&R::position, CountKind>("position"));
};
template <>
struct RecordDescription<control::rule_change::Enable> {
  using R = control::rule_change::Enable;
  static constexpr std::string_view name = "RuleChange::Enable";
  static constexpr auto fields =
      std::make_tuple(field<&R::rule>("rule"), field<&R::enabled>("enabled"));
};
template <>
struct RecordDescription<control::rule_change::Shortcut> {
  using R = control::rule_change::Shortcut;
  static constexpr std::string_view name = "RuleChange::Shortcut";
  static constexpr auto fields =
      std::make_tuple(field<&R::index, CountKind>("index"), field<&R::enabled>("enabled"));
};

template <>
struct UnionDescription<control::RuleChange> {
  static constexpr std::string_view name = "RuleChange";
  static constexpr UnionForm form = UnionForm::internal;
  static constexpr std::string_view tag = "action";
  static constexpr auto variants =
      std::make_tuple(struct_variant<control::rule_change::Add>("add"),
                      struct_variant<control::rule_change::Edit>("edit"),
                      struct_variant<control::rule_change::Remove>("remove"),
                      struct_variant<control::rule_change::Move>("move"),
                      struct_variant<control::rule_change::Enable>("enable"),
                      struct_variant<control::rule_change::Shortcut>("shortcut"));
};

// --- commands ------------------------------------------------------------------------

template <>
struct RecordDescription<control::command::Snapshot> {
  using C = control::command::Snapshot;
  static constexpr std::string_view name = "Command::Snapshot";
  static constexpr auto fields =
      std::make_tuple(field<&C::scope>("scope"), field<&C::header>("header"));
};
template <>
struct RecordDescription<control::command::Settings> {
  using C = control::command::Settings;
  static constexpr std::string_view name = "Command::Settings";
  static constexpr auto fields =
      std::make_tuple(field<&C::settings>("settings"), field<&C::expected>("expected"));
};
template <>
struct RecordDescription<control::command::RuleOverrides> {
  using C = control::command::RuleOverrides;
  static constexpr std::string_view name = "Command::RuleOverrides";
  static constexpr auto fields = std::make_tuple(field<&C::overrides>("overrides"));
};
template <>
struct RecordDescription<control::command::ConfigSet> {
  using C = control::command::ConfigSet;
  static constexpr std::string_view name = "Command::ConfigSet";
  static constexpr auto fields = std::make_tuple(field<&C::key>("key"), field<&C::value>("value"));
};
template <>
struct RecordDescription<control::command::RuleChange> {
  using C = control::command::RuleChange;
  static constexpr std::string_view name = "Command::RuleChange";
  static constexpr auto fields = std::make_tuple(field<&C::id>("id"), field<&C::change>("change"));
};
template <>
struct RecordDescription<control::command::ActiveShortcut> {
  using C = control::command::ActiveShortcut;
  static constexpr std::string_view name = "Command::ActiveShortcut";
  static constexpr auto fields = std::make_tuple(
      field<&C::id>("id"), field<&C::index, CountKind>("index"), field<&C::enabled>("enabled"));
};
template <>
struct RecordDescription<control::command::Ports> {
  using C = control::command::Ports;
  static constexpr std::string_view name = "Command::Ports";
  static constexpr auto fields = std::make_tuple(field<&C::mixed>("mixed"));
};
template <>
struct RecordDescription<control::command::Import> {
  using C = control::command::Import;
  static constexpr std::string_view name = "Command::Import";
  static constexpr auto fields =
      std::make_tuple(field<&C::name>("name"), field<&C::source>("source"), field<&C::id>("id"),
                      field<&C::expect_current>("expect_current").defaulted());
};
template <>
struct RecordDescription<control::command::EditProfile> {
  using C = control::command::EditProfile;
  static constexpr std::string_view name = "Command::EditProfile";
  static constexpr auto fields =
      std::make_tuple(field<&C::id>("id"), field<&C::name>("name"), field<&C::source>("source"));
};
template <>
struct RecordDescription<control::command::Activate> {
  using C = control::command::Activate;
  static constexpr std::string_view name = "Command::Activate";
  static constexpr auto fields = std::make_tuple(field<&C::id>("id"));
};
template <>
struct RecordDescription<control::command::DeleteProfile> {
  using C = control::command::DeleteProfile;
  static constexpr std::string_view name = "Command::DeleteProfile";
  static constexpr auto fields = std::make_tuple(field<&C::id>("id"));
};
template <>
struct RecordDescription<control::command::RuleDocument> {
  using C = control::command::RuleDocument;
  static constexpr std::string_view name = "Command::RuleDocument";
  static constexpr auto fields = std::make_tuple(
      field<&C::id>("id"), field<&C::summary_only>("summary_only").defaulted().omit_when(is_false));
};
template <>
struct RecordDescription<control::command::SaveRules> {
  using C = control::command::SaveRules;
  static constexpr std::string_view name = "Command::SaveRules";
  static constexpr auto fields = std::make_tuple(field<&C::id>("id"), field<&C::rules>("rules"),
                                                 field<&C::expected>("expected"));
};
template <>
struct RecordDescription<control::command::SubscriptionSource> {
  using C = control::command::SubscriptionSource;
  static constexpr std::string_view name = "Command::SubscriptionSource";
  static constexpr auto fields = std::make_tuple(field<&C::request>("request"));
};
template <>
struct RecordDescription<control::command::SaveGlobalOverride> {
  using C = control::command::SaveGlobalOverride;
  static constexpr std::string_view name = "Command::SaveGlobalOverride";
  static constexpr auto fields = std::make_tuple(field<&C::change>("change"));
};
template <>
struct RecordDescription<control::command::CheckGlobalOverride> {
  using C = control::command::CheckGlobalOverride;
  static constexpr std::string_view name = "Command::CheckGlobalOverride";
  static constexpr auto fields = std::make_tuple(field<&C::change>("change"));
};
template <>
struct RecordDescription<control::command::Select> {
  using C = control::command::Select;
  static constexpr std::string_view name = "Command::Select";
  static constexpr auto fields =
      std::make_tuple(field<&C::group>("group"), field<&C::node>("node"));
};
template <>
struct RecordDescription<control::command::Mode> {
  using C = control::command::Mode;
  static constexpr std::string_view name = "Command::Mode";
  static constexpr auto fields = std::make_tuple(field<&C::mode>("mode"));
};
template <>
struct RecordDescription<control::command::Proxy> {
  using C = control::command::Proxy;
  static constexpr std::string_view name = "Command::Proxy";
  static constexpr auto fields = std::make_tuple(field<&C::mode>("mode"));
};
template <>
struct RecordDescription<control::command::Protect> {
  using C = control::command::Protect;
  static constexpr std::string_view name = "Command::Protect";
  static constexpr auto fields = std::make_tuple(field<&C::enabled>("enabled"));
};
template <>
struct RecordDescription<control::command::Delay> {
  using C = control::command::Delay;
  static constexpr std::string_view name = "Command::Delay";
  static constexpr auto fields =
      std::make_tuple(field<&C::name>("name"), field<&C::group>("group"));
};
template <>
struct RecordDescription<control::command::Close> {
  using C = control::command::Close;
  static constexpr std::string_view name = "Command::Close";
  static constexpr auto fields = std::make_tuple(field<&C::id>("id"));
};
template <>
struct RecordDescription<control::command::Logs> {
  using C = control::command::Logs;
  static constexpr std::string_view name = "Command::Logs";
  static constexpr auto fields = std::make_tuple(field<&C::clear>("clear"));
};
template <>
struct RecordDescription<control::command::RecordFailure> {
  using C = control::command::RecordFailure;
  static constexpr std::string_view name = "Command::RecordFailure";
  static constexpr auto fields = std::make_tuple(field<&C::message>("message"));
};
template <>
struct RecordDescription<control::command::GeoInstall> {
  using C = control::command::GeoInstall;
  static constexpr std::string_view name = "Command::GeoInstall";
  static constexpr auto fields = std::make_tuple(field<&C::path>("path"));
};
template <>
struct RecordDescription<control::command::Notify> {
  using C = control::command::Notify;
  static constexpr std::string_view name = "Command::Notify";
  static constexpr auto fields =
      std::make_tuple(field<&C::title>("title"), field<&C::message>("message"));
};
template <>
struct RecordDescription<control::command::Autostart> {
  using C = control::command::Autostart;
  static constexpr std::string_view name = "Command::Autostart";
  static constexpr auto fields = std::make_tuple(field<&C::enabled>("enabled"));
};
template <>
struct RecordDescription<control::command::UpdateSelected> {
  using C = control::command::UpdateSelected;
  static constexpr std::string_view name = "Command::UpdateSelected";
  static constexpr auto fields = std::make_tuple(
      field<&C::version>("version"), field<&C::preview>("preview"), field<&C::terminal>("terminal"),
      field<&C::start_after_install>("start_after_install").defaulted());
};
template <>
struct RecordDescription<control::command::UpdateCommitTerminal> {
  using C = control::command::UpdateCommitTerminal;
  static constexpr std::string_view name = "Command::UpdateCommitTerminal";
  static constexpr auto fields = std::make_tuple(field<&C::directory>("directory"));
};

template <>
struct UnionDescription<control::Command> {
  static constexpr std::string_view name = "Command";
  static constexpr UnionForm form = UnionForm::internal;
  static constexpr std::string_view tag = "command";
  static constexpr auto variants = [] {
    namespace c = control::command;
    return std::make_tuple(
        unit_variant<c::Meta>("meta", "Meta"), struct_variant<c::Snapshot>("snapshot"),
        unit_variant<c::Start>("start", "Start"), unit_variant<c::Stop>("stop", "Stop"),
        unit_variant<c::Restart>("restart", "Restart"),
        unit_variant<c::RecoverNetwork>("recover-network", "RecoverNetwork"),
        unit_variant<c::RecoverUnreachable>("recover-unreachable", "RecoverUnreachable"),
        unit_variant<c::Shutdown>("shutdown", "Shutdown"), unit_variant<c::Quit>("quit", "Quit"),
        struct_variant<c::Settings>("settings"), struct_variant<c::RuleOverrides>("rule-overrides"),
        struct_variant<c::ConfigSet>("config-set"), struct_variant<c::RuleChange>("rule-change"),
        struct_variant<c::ActiveShortcut>("active-shortcut"), struct_variant<c::Ports>("ports"),
        struct_variant<c::Import>("import"), struct_variant<c::EditProfile>("edit-profile"),
        struct_variant<c::Activate>("activate"), struct_variant<c::DeleteProfile>("delete-profile"),
        struct_variant<c::RuleDocument>("rule-document"),
        struct_variant<c::SaveRules>("save-rules"),
        unit_variant<c::GlobalOverrideDocument>("global-override-document",
                                                "GlobalOverrideDocument"),
        struct_variant<c::SubscriptionSource>("subscription-source"),
        struct_variant<c::SaveGlobalOverride>("save-global-override"),
        struct_variant<c::CheckGlobalOverride>("check-global-override"),
        struct_variant<c::Select>("select"), struct_variant<c::Mode>("mode"),
        struct_variant<c::Proxy>("proxy"), struct_variant<c::Protect>("protect"),
        unit_variant<c::TrayNodes>("tray-nodes", "TrayNodes"), struct_variant<c::Delay>("delay"),
        struct_variant<c::Close>("close"), struct_variant<c::Logs>("logs"),
        unit_variant<c::ExportLogs>("export-logs", "ExportLogs"),
        struct_variant<c::RecordFailure>("record-failure"),
        unit_variant<c::GeoUpdate>("geo-update", "GeoUpdate"),
        struct_variant<c::GeoInstall>("geo-install"),
        unit_variant<c::CheckConfig>("check-config", "CheckConfig"),
        unit_variant<c::EffectiveConfig>("effective-config", "EffectiveConfig"),
        struct_variant<c::Notify>("notify"), struct_variant<c::Autostart>("autostart"),
        unit_variant<c::UpdateInstall>("update-install", "UpdateInstall"),
        unit_variant<c::UpdatePrepareTerminal>("update-prepare-terminal", "UpdatePrepareTerminal"),
        struct_variant<c::UpdateSelected>("update-selected"),
        struct_variant<c::UpdateCommitTerminal>("update-commit-terminal"));
  }();
};

}  // namespace vantrell::core::codec

namespace vantrell::core {

// Instantiated once, in command.cpp (see VANTRELL_JSON_EXTERN).
VANTRELL_JSON_EXTERN(control::Command);

}  // namespace vantrell::core
