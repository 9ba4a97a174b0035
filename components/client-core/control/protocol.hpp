#pragma once

// The records of the local control protocol: the endpoint record
// `control.json` (`Endpoint`), the request a client sends (`Request`), the
// reply it gets back (`Reply`, and `OutgoingReply` as the server writes it),
// and the status records `Meta` and `Poll`. All are written compact.
//
// A reply's `result` is read as raw JSON text; the client then reads that
// text as its command's result. The server writes the result as a
// `ReplyResult`: any JSON value (objects with their keys sorted), a `Poll`,
// a rule document or its summary.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "client-core/codec/json.hpp"
#include "client-core/config/documents.hpp"
#include "client-core/config/profiles.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/control/command.hpp"
#include "client-core/control/status.hpp"
#include "client-core/detection/measurement_diagnostic.hpp"
#include "client-core/geodata/geo_manifest.hpp"
#include "client-core/rules/profile_rules.hpp"

namespace vantrell::core::control {

inline constexpr std::uint32_t CONTROL_PROTOCOL_VERSION = 3;

// Which kind of backend serves the endpoint: the desktop program, or the
// command-line program's background service.
enum class Owner : std::uint8_t { gui, daemon };

// The content of control.json.
struct Endpoint {
  std::string token;  // 64 hexadecimal digits
  std::uint32_t protocol = CONTROL_PROTOCOL_VERSION;
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
  Owner owner = Owner::gui;

  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

struct Request {
  std::uint32_t protocol = CONTROL_PROTOCOL_VERSION;
  std::string token;
  Command operation;

  friend bool operator==(const Request&, const Request&) = default;
};

// The backend's status.
struct Meta {
  std::uint64_t view_revision = 0;
  std::vector<MeasurementDiagnostic> measurements;
  Settings settings;
  std::vector<Profile> profiles;
  GeoManifest geo;
  bool running = false;
  std::string version;
  Owner owner = Owner::gui;
  std::filesystem::path executable;

  friend bool operator==(const Meta&, const Meta&) = default;
};

// Status and snapshot together: the result of "snapshot".
struct Poll {
  Meta meta;
  Snapshot snapshot;

  friend bool operator==(const Poll&, const Poll&) = default;
};

// A command's result as the server writes it; written without a tag.
using ReplyResult = std::variant<JsonValue, Poll, RuleDocument, RuleDocumentSummary>;

// A reply as a client reads it: the result kept as its exact text.
struct Reply {
  RawJson result;
  std::optional<std::string> error;
  std::optional<YamlError> yaml_error;
  std::optional<FailureDetails> yaml_details;

  friend bool operator==(const Reply&, const Reply&) = default;
};

// A reply as the server writes it: `result` then `error` (null on success),
// then `yaml_error` and `yaml_details` only when set.
struct OutgoingReply {
  ReplyResult result;
  std::optional<std::string> error;
  std::optional<YamlError> yaml_error;
  std::optional<FailureDetails> yaml_details;
};

// The result of the commands that answer null, and nothing else.
struct NullResult {
  friend bool operator==(const NullResult&, const NullResult&) = default;
};

// The request's compact JSON text.
std::expected<std::string, CodecError> serialize_control_request(const Request& request);

}  // namespace vantrell::core::control

namespace vantrell::core::codec {

struct NullResultKind {
  using type = control::NullResult;
  template <class D>
  static void read(D& d, type&) {
    UnitVisitor v;
    d.deserialize_unit(v);
  }
  template <class W>
  static void write(W& w, const type&) {
    w.null();
  }
};

template <>
struct DefaultKindOf<control::NullResult> {
  using type = NullResultKind;
};

template <>
struct EnumDescription<control::Owner> {
  static constexpr std::string_view name = "Owner";
  static constexpr std::array<std::string_view, 2> spellings{"gui", "daemon"};
};

template <>
struct RecordDescription<control::Endpoint> {
  using E = control::Endpoint;
  static constexpr std::string_view name = "Endpoint";
  static constexpr auto fields =
      std::make_tuple(field<&E::protocol>("protocol"), field<&E::port>("port"),
                      field<&E::pid>("pid"), field<&E::owner>("owner"), field<&E::token>("token"));
};

template <>
struct RecordDescription<control::Request> {
  using R = control::Request;
  static constexpr std::string_view name = "Request";
  static constexpr auto fields =
      std::make_tuple(field<&R::protocol>("protocol"), field<&R::token>("token"),
                      field<&R::operation>("operation"));
};

template <>
struct RecordDescription<control::Meta> {
  using M = control::Meta;
  static constexpr std::string_view name = "Meta";
  static constexpr auto fields = std::make_tuple(
      field<&M::view_revision>("view_revision").defaulted(),
      field<&M::measurements>("measurements")
          .defaulted()
          .omit_when(is_empty<std::vector<MeasurementDiagnostic>>),
      field<&M::settings>("settings"), field<&M::profiles>("profiles"), field<&M::geo>("geo"),
      field<&M::running>("running"), field<&M::version>("version"), field<&M::owner>("owner"),
      field<&M::executable>("executable"));
};

template <>
struct RecordDescription<control::Poll> {
  static constexpr std::string_view name = "Poll";
  static constexpr auto fields = std::make_tuple(field<&control::Poll::meta>("meta"),
                                                 field<&control::Poll::snapshot>("snapshot"));
};

template <>
struct UnionDescription<control::ReplyResult> {
  static constexpr std::string_view name = "ReplyResult";
  static constexpr UnionForm form = UnionForm::untagged;
  static constexpr auto variants = std::make_tuple(
      newtype_variant<JsonValue>("value"), newtype_variant<control::Poll>("poll"),
      newtype_variant<RuleDocument>("document"), newtype_variant<RuleDocumentSummary>("summary"));
};

template <>
struct RecordDescription<control::Reply> {
  using R = control::Reply;
  static constexpr std::string_view name = "Reply";
  static constexpr auto fields =
      std::make_tuple(field<&R::result>("result"), field<&R::error>("error"),
                      field<&R::yaml_error>("yaml_error").defaulted(),
                      field<&R::yaml_details>("yaml_details").defaulted());
};

template <>
struct RecordDescription<control::OutgoingReply> {
  using R = control::OutgoingReply;
  static constexpr std::string_view name = "Reply";
  static constexpr auto fields =
      std::make_tuple(field<&R::result>("result"), field<&R::error>("error"),
                      field<&R::yaml_error>("yaml_error").omit_when(is_unset),
                      field<&R::yaml_details>("yaml_details").omit_when(is_unset));
};

}  // namespace vantrell::core::codec

namespace vantrell::core {

// Instantiated once, in protocol.cpp (see VANTRELL_JSON_EXTERN).
VANTRELL_JSON_EXTERN(control::Request);
VANTRELL_JSON_EXTERN(control::Reply);
VANTRELL_JSON_EXTERN(control::OutgoingReply);

}  // namespace vantrell::core
