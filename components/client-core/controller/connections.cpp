#include "client-core/controller/connections.hpp"

#include "client-core/codec/text_reader.hpp"

namespace vantrell::core::controller {

NetworkName NetworkName::from_text(std::string_view text) {
  if (text == "tcp") return {Kind::tcp, {}};
  if (text == "udp") return {Kind::udp, {}};
  return {Kind::other, std::string(text)};
}

std::string_view NetworkName::text() const {
  switch (kind) {
    case Kind::tcp:
      return "tcp";
    case Kind::udp:
      return "udp";
    case Kind::other:
      break;
  }
  return other;
}

namespace {

// The value of one `connections` member.
struct GuardListVisitor {
  const GuardConnectionHandler& handler;
  std::string expecting() const { return "core connections"; }
  void visit_unit() {
    if (handler.begin) handler.begin();
  }
  template <class S>
  void visit_seq(S& seq) {
    if (handler.begin) handler.begin();
    while (seq.next_element([&](auto& d) {
      GuardConnection connection;
      codec::RecordKind<GuardConnection>::read(d, connection);
      if (handler.connection) handler.connection(std::move(connection));
    })) {
    }
  }
};

// The whole reply.
struct GuardReplyVisitor {
  const GuardConnectionHandler& handler;
  std::string expecting() const { return "connections object"; }
  template <class M>
  void visit_map(M& map) {
    std::string_view key;
    while (map.next_key(key)) {
      if (key == "connections") {
        map.next_value([&](auto& d) {
          GuardListVisitor v{handler};
          d.deserialize_any(v);
        });
      } else {
        map.skip_value();
      }
    }
  }
};

}  // namespace

namespace {

template <class Input>
Result<void> read_guard_reply(Input& body, const GuardConnectionHandler& handler) {
  try {
    codec::TextReader reader(body);
    GuardReplyVisitor v{handler};
    reader.deserialize_any(v);
    reader.end();
    return {};
  } catch (CodecError& e) {
    std::string text = e.text();
    return std::unexpected(Error(std::move(text)).with_payload(std::move(e)));
  }
}

}  // namespace

Result<void> read_guard_connections(std::string_view body, const GuardConnectionHandler& handler) {
  return read_guard_reply(body, handler);
}

Result<void> read_guard_connections(codec::ByteSource& body, const GuardConnectionHandler& handler) {
  return read_guard_reply(body, handler);
}

}  // namespace vantrell::core::controller
