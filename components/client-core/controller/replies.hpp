#pragma once

// Replies of the core's controller about its configuration, proxies and
// groups, delay tests, proxy providers and DNS queries, and the reload body.
//
// The core's keys are camelCase and matched exactly. Every record skips the
// keys it does not read, refuses a key given twice in one object, and also
// reads from an array in declaration order. `null` is accepted only where a
// field says so.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::core::controller {

// `tun` of the configuration reply.
struct TunStatus {
  bool enable = false;
  friend bool operator==(const TunStatus&, const TunStatus&) = default;
};

// GET configs.
struct ConfigStatus {
  std::string mode;
  TunStatus tun;
  friend bool operator==(const ConfigStatus&, const ConfigStatus&) = default;
};

// GET proxies/NAME as read by the delay test: the type and the current choice.
struct ProxySelection {
  std::string now;
  std::string type;
  friend bool operator==(const ProxySelection&, const ProxySelection&) = default;
};

// One proxy or group. `history` keeps only the delay of the last history
// entry, in milliseconds.
// The texts of a proxy share their storage with equal texts of the same reply
// (a large subscription repeats its node names in every group).
struct Proxy {
  SharedText type;
  SharedText now;
  SharedText test_url;
  SharedText expected_status;
  SharedText fixed;
  std::vector<SharedText> all;
  std::optional<std::uint32_t> history;
  friend bool operator==(const Proxy&, const Proxy&) = default;
};

// One element of a history array.
struct Delay {
  std::uint32_t delay = 0;
  friend bool operator==(const Delay&, const Delay&) = default;
};

// The reply of a delay probe.
struct MeasuredDelay {
  std::uint32_t delay = 0;
  friend bool operator==(const MeasuredDelay&, const MeasuredDelay&) = default;
};

using ProxyMap = std::map<SharedText, Proxy, std::less<>>;

// GET proxies.
struct ProxiesDocument {
  ProxyMap proxies;
  friend bool operator==(const ProxiesDocument&, const ProxiesDocument&) = default;
};

// A node of a proxy provider, with its type.
struct Node {
  std::string name;
  std::string type;
  friend bool operator==(const Node&, const Node&) = default;
};

struct Provider {
  std::vector<Node> proxies;
  friend bool operator==(const Provider&, const Provider&) = default;
};

// GET providers/proxies, read where node types are needed.
struct Providers {
  std::map<std::string, Provider, std::less<>> providers;
  friend bool operator==(const Providers&, const Providers&) = default;
};

// A node of a proxy provider, name only.
struct SourceNode {
  std::string name;
  friend bool operator==(const SourceNode&, const SourceNode&) = default;
};

struct Source {
  std::vector<SourceNode> proxies;
  friend bool operator==(const Source&, const Source&) = default;
};

// GET providers/proxies, read where only the node names matter.
struct Sources {
  std::map<std::string, Source, std::less<>> providers;
  friend bool operator==(const Sources&, const Sources&) = default;
};

// The body of PUT configs.
struct ReloadPayload {
  std::string payload;
};

// One DNS answer record.
struct Record {
  std::uint16_t type = 0;  // 1 = A, 28 = AAAA
  std::string data;
  friend bool operator==(const Record&, const Record&) = default;
};

// GET dns/query: the DNS-over-HTTPS JSON answer form.
struct Answer {
  std::uint16_t status = 0;
  std::vector<Record> answer;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// Decodes a complete reply body as T; a failure is the JSON reader's error
// (its text with line and column), carrying the CodecError as payload.
template <class T>
Result<T> decode_reply(std::string_view body) {
  InternScope texts(body.size());
  auto decoded = decode_json<T>(body);
  if (!decoded) {
    CodecError err = std::move(decoded.error());
    return std::unexpected(Error(err.text()).with_payload(std::move(err)));
  }
  return std::move(*decoded);
}

// The same, reading the body as it arrives.
template <class T>
Result<T> decode_reply_from(codec::ByteSource& body) {
  InternScope texts(body.size_hint());
  auto decoded = decode_json_from<T>(body);
  if (!decoded) {
    CodecError err = std::move(decoded.error());
    return std::unexpected(Error(err.text()).with_payload(std::move(err)));
  }
  return std::move(*decoded);
}

}  // namespace vantrell::core::controller

namespace vantrell::core::codec {

// A list whose `null` reads as empty.
template <class K>
struct NullAsEmptyListKind {
  using type = typename ListKind<K>::type;
  template <class D>
  static void read(D& d, type& out) {
    d.deserialize_option([&] { out.clear(); }, [&](auto& inner) { ListKind<K>::read(inner, out); });
  }
  template <class W>
  static void write(W& w, const type& v) {
    ListKind<K>::write(w, v);
  }
};

// A map whose `null` reads as empty.
template <class K, class Map = typename MapKind<K>::type>
struct NullAsEmptyMapKind {
  using type = Map;
  template <class D>
  static void read(D& d, type& out) {
    d.deserialize_option([&] { out.clear(); },
                         [&](auto& inner) { MapKind<K, Map>::read(inner, out); });
  }
  template <class W>
  static void write(W& w, const type& v) {
    MapKind<K, Map>::write(w, v);
  }
};

template <>
struct RecordDescription<controller::Delay> {
  static constexpr std::string_view name = "Delay";
  static constexpr auto fields =
      std::make_tuple(field<&controller::Delay::delay>("delay").defaulted());
};

// `history` of a proxy: `null` or an array of delays, of which only the last
// one is kept; written back as `[]` or `[{"delay":N}]`.
struct DelayHistoryKind {
  using type = std::optional<std::uint32_t>;
  struct Visitor {
    type& out;
    std::string expecting() const { return "a delay array or null"; }
    void visit_unit() { out.reset(); }
    template <class S>
    void visit_seq(S& seq) {
      out.reset();
      while (seq.next_element([&](auto& d) {
        controller::Delay entry;
        RecordKind<controller::Delay>::read(d, entry);
        out = entry.delay;
      })) {
      }
    }
  };
  template <class D>
  static void read(D& d, type& out) {
    Visitor v{out};
    d.deserialize_any(v);
  }
  template <class W>
  static void write(W& w, const type& v) {
    w.begin_array();
    if (v) {
      w.element();
      RecordKind<controller::Delay>::write(w, controller::Delay{*v});
    }
    w.end_array();
  }
};

template <>
struct RecordDescription<controller::TunStatus> {
  static constexpr std::string_view name = "TunStatus";
  static constexpr auto fields =
      std::make_tuple(field<&controller::TunStatus::enable>("enable").defaulted());
};

template <>
struct RecordDescription<controller::ConfigStatus> {
  static constexpr std::string_view name = "ConfigStatus";
  static constexpr auto fields =
      std::make_tuple(field<&controller::ConfigStatus::mode>("mode").defaulted(),
                      field<&controller::ConfigStatus::tun>("tun").defaulted());
};

template <>
struct RecordDescription<controller::ProxySelection> {
  static constexpr std::string_view name = "ProxySelection";
  static constexpr auto fields =
      std::make_tuple(field<&controller::ProxySelection::now>("now").defaulted(),
                      field<&controller::ProxySelection::type>("type").defaulted());
};

template <>
struct RecordDescription<controller::Proxy> {
  using P = controller::Proxy;
  static constexpr std::string_view name = "Proxy";
  static constexpr auto fields =
      std::make_tuple(field<&P::type>("type").defaulted(), field<&P::now>("now").defaulted(),
                      field<&P::test_url>("testUrl").defaulted(),
                      field<&P::expected_status>("expectedStatus").defaulted(),
                      field<&P::fixed>("fixed").defaulted(),
                      field<&P::all, NullAsEmptyListKind<SharedTextKind>>("all").defaulted(),
                      field<&P::history, DelayHistoryKind>("history").defaulted());
};

template <>
struct RecordDescription<controller::MeasuredDelay> {
  static constexpr std::string_view name = "MeasuredDelay";
  static constexpr auto fields = std::make_tuple(field<&controller::MeasuredDelay::delay>("delay"));
};

template <>
struct RecordDescription<controller::ProxiesDocument> {
  static constexpr std::string_view name = "Document";
  static constexpr auto fields = std::make_tuple(
      field<&controller::ProxiesDocument::proxies,
            NullAsEmptyMapKind<RecordKind<controller::Proxy>, controller::ProxyMap>>("proxies")
          .defaulted());
};

template <>
struct RecordDescription<controller::Node> {
  static constexpr std::string_view name = "Node";
  static constexpr auto fields = std::make_tuple(field<&controller::Node::name>("name"),
                                                 field<&controller::Node::type>("type"));
};

template <>
struct RecordDescription<controller::Provider> {
  static constexpr std::string_view name = "Provider";
  static constexpr auto fields =
      std::make_tuple(field<&controller::Provider::proxies>("proxies").defaulted());
};

template <>
struct RecordDescription<controller::Providers> {
  static constexpr std::string_view name = "Providers";
  static constexpr auto fields =
      std::make_tuple(field<&controller::Providers::providers>("providers"));
};

template <>
struct RecordDescription<controller::SourceNode> {
  static constexpr std::string_view name = "Node";
  static constexpr auto fields = std::make_tuple(field<&controller::SourceNode::name>("name"));
};

template <>
struct RecordDescription<controller::Source> {
  static constexpr std::string_view name = "Source";
  static constexpr auto fields =
      std::make_tuple(field<&controller::Source::proxies>("proxies").defaulted());
};

template <>
struct RecordDescription<controller::Sources> {
  static constexpr std::string_view name = "Sources";
  static constexpr auto fields =
      std::make_tuple(field<&controller::Sources::providers>("providers"));
};

template <>
struct RecordDescription<controller::ReloadPayload> {
  static constexpr std::string_view name = "ReloadPayload";
  static constexpr auto fields =
      std::make_tuple(field<&controller::ReloadPayload::payload>("payload"));
};

template <>
struct RecordDescription<controller::Record> {
  static constexpr std::string_view name = "Record";
  static constexpr auto fields = std::make_tuple(field<&controller::Record::type>("type"),
                                                 field<&controller::Record::data>("data"));
};

template <>
struct RecordDescription<controller::Answer> {
  static constexpr std::string_view name = "Answer";
  static constexpr auto fields =
      std::make_tuple(field<&controller::Answer::status>("Status"),
                      field<&controller::Answer::answer>("Answer").defaulted());
};

}  // namespace vantrell::core::codec
