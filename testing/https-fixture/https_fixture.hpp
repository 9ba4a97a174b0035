#pragma once

// A scripted HTTP(S) server on 127.0.0.1 for the tests of the outside HTTP
// client and the downloads. It runs on a thread of its own and answers each
// request target with the reply the test set for it: any status and headers,
// bodies sent at once, trickled with real pauses, or held at gates that the
// test opens (for tests on a virtual clock), declared lengths that do not
// match the body, chunked or close-delimited bodies, redirects, and
// connections dropped without an answer. TLS uses a leaf certificate of the
// test PKI; the client must be given TestPki::ca_pem() explicitly.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_pki.hpp"

namespace vantrell::testing {

struct Piece {
  std::string bytes;
  std::chrono::milliseconds delay{0};  // real-time pause before the piece
  int gate = -1;                       // before the piece, take a permit of this gate
};

enum class Framing {
  length,    // Content-Length of the whole body; the connection is kept
  declared,  // Content-Length of `declared_length`; closed after the body
  chunked,   // Transfer-Encoding: chunked, one chunk per piece
  close,     // no length; the end of the connection ends the body
};

struct ScriptedReply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<Piece> body;
  Framing framing = Framing::length;
  std::uint64_t declared_length = 0;
  std::chrono::milliseconds head_delay{0};  // real-time pause before the head
  int head_gate = -1;                       // a gate to pass before the head
  bool hang_up = false;                     // close instead of answering
};

ScriptedReply text_reply(std::string body, unsigned status = 200);
ScriptedReply redirect_reply(unsigned status, std::string location);

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

class HttpsFixture {
 public:
  struct Options {
    bool tls = true;
    LeafKind leaf = LeafKind::valid;
    bool tls12_only = false;  // refuse TLS 1.3
  };

  HttpsFixture();
  explicit HttpsFixture(Options options);
  ~HttpsFixture();
  HttpsFixture(const HttpsFixture&) = delete;
  HttpsFixture& operator=(const HttpsFixture&) = delete;

  std::uint16_t port() const;
  // "https://localhost:PORT" + target (or http:// without TLS).
  std::string url(std::string_view target, std::string_view host = "localhost") const;

  // The reply for every request of `target` (path and query, exactly);
  // other targets get 404.
  void on(std::string target, ScriptedReply reply);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;

  // Lets `permits` more pieces (or heads) waiting on `gate` go.
  void open_gate(int gate, int permits = 1);
  // Gate permits opened and not yet used.
  int pending_permits() const;
  // Body bytes the server has committed to send (counted before writing).
  std::uint64_t committed_bytes() const;
  // Bytes written but not yet acknowledged by the client's kernel.
  std::uint64_t unsent_bytes() const;
  // True when no connection is doing anything but wait for a gate or for
  // its next request.
  bool parked() const;
  std::size_t open_connections() const;
  std::size_t accepted_connections() const;
  // Waits (real time, at most `limit`) until no connection is open.
  bool wait_until_closed(std::chrono::milliseconds limit) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::uint16_t port_ = 0;
};

}  // namespace vantrell::testing
