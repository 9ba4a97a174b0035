#pragma once

// Replies of the core's controller to the `rules` and `connections` queries.
// The connections reply has four readings here: the full list
// (ConnectionsDocument), a sample of the first four with the count of all
// (ConnectionSummary), the count alone (ConnectionStats), and the guard's
// reading, which hands lean connections one by one to a handler without
// keeping a list.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"
#include "client-core/controller/replies.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::core::controller {

// One rule of the core's rules reply.
struct Rule {
  std::string type;
  std::string payload;
  std::string proxy;
  friend bool operator==(const Rule&, const Rule&) = default;
};

// GET rules.
struct RulesDocument {
  std::vector<Rule> rules;
  friend bool operator==(const RulesDocument&, const RulesDocument&) = default;
};

// `network` of a connection: "tcp", "udp" (exact, case-sensitive) or any
// other text, which is kept.
struct NetworkName {
  enum class Kind : std::uint8_t { tcp, udp, other };
  Kind kind = Kind::other;
  std::string other;  // the text, for Kind::other

  static NetworkName from_text(std::string_view text);
  std::string_view text() const;
  friend bool operator==(const NetworkName&, const NetworkName&) = default;
};

struct Metadata {
  std::string host;
  std::string sniff_host;
  std::string destination_ip;
  std::string destination_port;  // the core sends the port as text
  NetworkName network;
  std::string process;
  friend bool operator==(const Metadata&, const Metadata&) = default;
};

struct Connection {
  std::string id;
  Metadata metadata;
  std::uint64_t upload = 0;
  std::uint64_t download = 0;
  std::vector<std::string> chains;
  std::string rule;
  std::string rule_payload;
  std::string start;  // the core's time stamp, unparsed
  friend bool operator==(const Connection&, const Connection&) = default;
};

// GET connections, every connection decoded.
struct ConnectionsDocument {
  std::uint64_t upload_total = 0;
  std::uint64_t download_total = 0;
  std::vector<Connection> connections;
  friend bool operator==(const ConnectionsDocument&, const ConnectionsDocument&) = default;
};

// At most the first four connections, and the number of all of them.
struct ConnectionSample {
  std::vector<Connection> records;
  std::uint64_t count = 0;
  friend bool operator==(const ConnectionSample&, const ConnectionSample&) = default;
};

inline constexpr std::size_t kConnectionSampleSize = 4;

// GET connections, sampled: totals, the first four connections and the count.
struct ConnectionSummary {
  std::uint64_t upload_total = 0;
  std::uint64_t download_total = 0;
  ConnectionSample connections;
  friend bool operator==(const ConnectionSummary&, const ConnectionSummary&) = default;
};

// GET connections, counted only: no connection is decoded.
struct ConnectionStats {
  std::uint64_t upload_total = 0;
  std::uint64_t download_total = 0;
  std::uint64_t connections = 0;
  friend bool operator==(const ConnectionStats&, const ConnectionStats&) = default;
};

// The lean metadata of the guard's reading; `network` is plain text here.
struct GuardMetadata {
  std::string network;
  std::string type;
  std::string host;
  std::string sniff_host;
  std::string destination_ip;
  friend bool operator==(const GuardMetadata&, const GuardMetadata&) = default;
};

// The lean connection of the guard's reading.
struct GuardConnection {
  std::string id;
  std::vector<std::string> chains;
  std::string rule;
  std::string rule_payload;
  GuardMetadata metadata;
  friend bool operator==(const GuardConnection&, const GuardConnection&) = default;
};

// What the guard's reading calls: `begin` at the start of every `connections`
// value (null or array) so that a repeated member starts afresh, then
// `connection` for each element, in order, before the next one is read.
struct GuardConnectionHandler {
  std::function<void()> begin;
  std::function<void(GuardConnection&&)> connection;
};

// The guard's reading of a complete connections reply: the reply must be an
// object; each `connections` member (null or an array) is read element by
// element; every other member is skipped. On failure nothing more is handed
// over and the JSON reader's error is returned.
Result<void> read_guard_connections(std::string_view body, const GuardConnectionHandler& handler);
// The same, reading the reply as it arrives.
Result<void> read_guard_connections(codec::ByteSource& body, const GuardConnectionHandler& handler);

}  // namespace vantrell::core::controller

namespace vantrell::core::codec {

template <>
struct RecordDescription<controller::Rule> {
  static constexpr std::string_view name = "Rule";
  static constexpr auto fields =
      std::make_tuple(field<&controller::Rule::type>("type").defaulted(),
                      field<&controller::Rule::payload>("payload").defaulted(),
                      field<&controller::Rule::proxy>("proxy").defaulted());
};

template <>
struct RecordDescription<controller::RulesDocument> {
  static constexpr std::string_view name = "Document";
  static constexpr auto fields = std::make_tuple(
      field<&controller::RulesDocument::rules, NullAsEmptyListKind<RecordKind<controller::Rule>>>(
          "rules")
          .defaulted());
};

struct NetworkNameKind {
  using type = controller::NetworkName;
  struct Visitor {
    type& out;
    std::string expecting() const { return "a network name"; }
    void visit_str(std::string_view s) { out = type::from_text(s); }
  };
  template <class D>
  static void read(D& d, type& out) {
    Visitor v{out};
    d.deserialize_str(v);
  }
  template <class W>
  static void write(W& w, const type& v) {
    w.string(v.text());
  }
};

template <>
struct DefaultKindOf<controller::NetworkName> {
  using type = NetworkNameKind;
};

template <>
struct RecordDescription<controller::Metadata> {
  using M = controller::Metadata;
  static constexpr std::string_view name = "Metadata";
  static constexpr auto fields = std::make_tuple(
      field<&M::host>("host").defaulted(), field<&M::sniff_host>("sniffHost").defaulted(),
      field<&M::destination_ip>("destinationIP").defaulted(),
      field<&M::destination_port>("destinationPort").defaulted(),
      field<&M::network>("network").defaulted(), field<&M::process>("process").defaulted());
};

template <>
struct RecordDescription<controller::Connection> {
  using C = controller::Connection;
  static constexpr std::string_view name = "Connection";
  static constexpr auto fields = std::make_tuple(
      field<&C::id>("id"), field<&C::metadata>("metadata").defaulted(),
      field<&C::upload>("upload").defaulted(), field<&C::download>("download").defaulted(),
      field<&C::chains, NullAsEmptyListKind<StringKind>>("chains").defaulted(),
      field<&C::rule>("rule").defaulted(), field<&C::rule_payload>("rulePayload").defaulted(),
      field<&C::start>("start").defaulted());
};

template <>
struct RecordDescription<controller::ConnectionsDocument> {
  using D = controller::ConnectionsDocument;
  static constexpr std::string_view name = "Document";
  static constexpr auto fields = std::make_tuple(
      field<&D::upload_total>("uploadTotal").defaulted(),
      field<&D::download_total>("downloadTotal").defaulted(),
      field<&D::connections, NullAsEmptyListKind<RecordKind<controller::Connection>>>("connections")
          .defaulted());
};

// `connections` read for the sample: the first four decoded, the rest only
// counted (they need only be well-formed JSON).
struct ConnectionSampleKind {
  using type = controller::ConnectionSample;
  struct Visitor {
    type& out;
    std::string expecting() const { return "a connection array or null"; }
    void visit_unit() { out = {}; }
    template <class S>
    void visit_seq(S& seq) {
      out = {};
      while (seq.next_element([&](auto& d) {
        if (out.records.size() < controller::kConnectionSampleSize) {
          out.records.emplace_back();
          RecordKind<controller::Connection>::read(d, out.records.back());
        } else {
          d.deserialize_ignored_any();
        }
      })) {
        ++out.count;
      }
      out.records.shrink_to_fit();
    }
  };
  template <class D>
  static void read(D& d, type& out) {
    Visitor v{out};
    d.deserialize_any(v);
  }
};

// `connections` read for the count alone.
struct ConnectionCountKind {
  using type = std::uint64_t;
  struct Visitor {
    type& out;
    std::string expecting() const { return "a connection array or null"; }
    void visit_unit() { out = 0; }
    template <class S>
    void visit_seq(S& seq) {
      out = 0;
      while (seq.next_element([](auto& d) { d.deserialize_ignored_any(); }))
        ++out;
    }
  };
  template <class D>
  static void read(D& d, type& out) {
    Visitor v{out};
    d.deserialize_any(v);
  }
};

template <>
struct RecordDescription<controller::ConnectionSummary> {
  using D = controller::ConnectionSummary;
  static constexpr std::string_view name = "Document";
  static constexpr auto fields =
      std::make_tuple(field<&D::upload_total>("uploadTotal").defaulted(),
                      field<&D::download_total>("downloadTotal").defaulted(),
                      field<&D::connections, ConnectionSampleKind>("connections").defaulted());
};

template <>
struct RecordDescription<controller::ConnectionStats> {
  using D = controller::ConnectionStats;
  static constexpr std::string_view name = "ConnectionStats";
  static constexpr auto fields =
      std::make_tuple(field<&D::upload_total>("uploadTotal").defaulted(),
                      field<&D::download_total>("downloadTotal").defaulted(),
                      field<&D::connections, ConnectionCountKind>("connections").defaulted());
};

template <>
struct RecordDescription<controller::GuardMetadata> {
  using M = controller::GuardMetadata;
  static constexpr std::string_view name = "Metadata";
  static constexpr auto fields = std::make_tuple(
      field<&M::network>("network").defaulted(), field<&M::type>("type").defaulted(),
      field<&M::host>("host").defaulted(), field<&M::sniff_host>("sniffHost").defaulted(),
      field<&M::destination_ip>("destinationIP").defaulted());
};

template <>
struct RecordDescription<controller::GuardConnection> {
  using C = controller::GuardConnection;
  static constexpr std::string_view name = "Connection";
  static constexpr auto fields = std::make_tuple(
      field<&C::id>("id"), field<&C::chains>("chains").defaulted(),
      field<&C::rule>("rule").defaulted(), field<&C::rule_payload>("rulePayload").defaulted(),
      field<&C::metadata>("metadata"));
};

}  // namespace vantrell::core::codec
