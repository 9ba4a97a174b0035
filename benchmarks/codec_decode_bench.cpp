// The core's proxies reply decoded as `ProxiesDocument` three ways on the same
// bytes: through the real controller path (`controller_get` against a
// loopback server, streaming decode on the blocking pool), from memory
// (`decode_reply`, with and without text interning), and as a DOM with
// nlohmann::json. Sizes run from 1x (about 1.9 MiB) to 16x (about 30 MiB,
// under the 32 MiB reply cap).
//
// The cases run interleaved in random order, several rounds each
// (rounds.hpp); the summary after the run gives medians per case: throughput, cost per byte against
// 1x, the controller path against the decode from memory, and the heap held by a decoded document.
// Pass --benchmark_repetitions or --benchmark_enable_random_interleaving to
// change the defaults.

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/controller/client.hpp"
#include "client-core/controller/replies.hpp"
#include "rounds.hpp"

namespace {

namespace asio = boost::asio;
using vantrell::core::BlockingPool;
using vantrell::core::Result;
using vantrell::core::controller::ControllerClient;
using vantrell::core::controller::ProxiesDocument;

constexpr int kScales[] = {1, 2, 4, 8, 16};

// A proxies reply shaped like the core's: every node with the members the
// core sends (most of them skipped by the reader), then the groups, each
// listing 100 nodes. Keys come sorted, as the core writes them.
std::string make_reply(int scale) {
  const int proxies = 3200 * scale;
  const int groups = 32 * scale;
  std::string out = "{\"proxies\":{";
  for (int g = 0; g < groups; ++g) {
    if (g) out += ',';
    out += fmt::format(R"("group-{0:04}":{{"alive":true,"all":[)", g);
    for (int m = 0; m < 100; ++m) {
      if (m) out += ',';
      out += fmt::format(R"("节点-{:06} 香港 HK")", (g * 100 + m) % proxies);
    }
    out += fmt::format(
        R"(],"expectedStatus":"*","fixed":"","hidden":false,"history":[],"name":"group-{0:04}",)"
        R"("now":"节点-000001 香港 HK","testUrl":"https://www.gstatic.com/generate_204",)"
        R"("type":"Selector","udp":true}})",
        g);
  }
  for (int i = 0; i < proxies; ++i) {
    out += fmt::format(
        R"(,"节点-{0:06} 香港 HK":{{"alive":true,"dialer-proxy":"","extra":{{}},"hidden":false,)"
        R"("history":[{{"time":"2026-12-17T09:00:{1:02}.123456789+08:00","delay":{2}}},)"
        R"({{"time":"2026-12-17T09:05:{1:02}.123456789+08:00","delay":{3}}}],"icon":"","id":"",)"
        R"("interface":"","mptcp":false,"name":"节点-{0:06} 香港 HK","routing-mark":0,)"
        R"("smux":false,"tfo":false,"type":"Shadowsocks","udp":true,"uot":false,"xudp":false,)"
        R"("provider-name":"subscription-a","testUrl":"https://www.gstatic.com/generate_204"}})",
        i, i % 60, 100 + i % 400, 90 + i % 300);
  }
  out += "}}";
  return out;
}

const std::string& reply(int scale) {
  static std::map<int, std::string> texts;
  auto it = texts.find(scale);
  if (it == texts.end()) it = texts.emplace(scale, make_reply(scale)).first;
  return it->second;
}

// Answers every request on 127.0.0.1 with the current reply, one connection
// at a time, and closes the connection after the body.
class ReplyServer {
 public:
  ReplyServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error(fmt::format("loopback server: {}", std::strerror(errno)));
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ReplyServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  ReplyServer(const ReplyServer&) = delete;
  ReplyServer& operator=(const ReplyServer&) = delete;

  std::uint16_t port() const { return port_; }
  void set_body(const std::string& body) { body_.store(&body); }

 private:
  void serve() {
    while (!stopping_) {
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      answer(connection);
      ::close(connection);
    }
  }

  void answer(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string& body = *body_.load();
    std::string head = fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
        "Connection: close\r\n\r\n",
        body.size());
    if (send_all(connection, head)) send_all(connection, body);
  }

  static bool send_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<const std::string*> body_{nullptr};
  std::thread thread_;
};

struct Loopback {
  ReplyServer server;
  BlockingPool pool{2};
  ControllerClient client =
      ControllerClient::create(server.port(), "benchmark-secret", pool).value();
};

Loopback& loopback() {
  static Loopback instance;
  return instance;
}

// Runs `task` on `io` to its end.
template <class T>
T run_task(asio::io_context& io, asio::awaitable<T> task) {
  std::optional<T> out;
  std::exception_ptr failure;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) out.emplace(std::move(value));
  });
  io.restart();
  io.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

std::size_t heap_in_use() {
  return mallinfo2().uordblks;
}

void set_bytes(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

// The controller path without the decode: every byte read through the same
// byte source and dropped. What the transport and the hand-off cost.
struct NoContext {};
struct DrainBody {
  Result<std::size_t> operator()(NoContext, vantrell::core::codec::ByteSource& body) const {
    std::vector<char> buffer(64 * 1024);
    std::size_t total = 0;
    try {
      while (std::size_t n = body.read(buffer.data(), buffer.size()))
        total += n;
    } catch (vantrell::core::CodecError& e) {
      return std::unexpected(vantrell::core::Error(e.text()));
    }
    return total;
  }
};

// One GET of the proxies reply, decoded; an error text, empty when it worked.
std::string get_document(asio::io_context& io, const ControllerClient& client, std::size_t) {
  Result<ProxiesDocument> doc =
      run_task(io, vantrell::core::controller::controller_get<ProxiesDocument>(client, "proxies"));
  if (!doc) return doc.error().chain_text();
  benchmark::DoNotOptimize(doc);
  return {};
}

// One GET of the proxies reply, its bytes dropped.
std::string get_bytes(asio::io_context& io, const ControllerClient& client, std::size_t size) {
  Result<std::size_t> got =
      run_task(io, vantrell::core::controller::controller_get_with<std::size_t>(
                       client, "proxies", NoContext{}, DrainBody{}));
  if (!got) return got.error().chain_text();
  return *got == size ? std::string() : "short body";
}

void through_controller(benchmark::State& state,
                        std::string (*get)(asio::io_context&, const ControllerClient&,
                                           std::size_t)) {
  const std::string& text = reply(static_cast<int>(state.range(0)));
  Loopback& net = loopback();
  net.server.set_body(text);
  asio::io_context io;
  for (auto _ : state) {
    std::string error = get(io, net.client, text.size());
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  set_bytes(state, text.size());
}

void BM_ControllerGet(benchmark::State& state) {
  through_controller(state, get_document);
}

void BM_ControllerTransport(benchmark::State& state) {
  through_controller(state, get_bytes);
}

// The document, or the error's text.
struct Decoded {
  std::optional<ProxiesDocument> document;
  std::string error;
};

std::string error_text(const vantrell::core::CodecError& e) {
  return e.text();
}
std::string error_text(const vantrell::core::Error& e) {
  return e.chain_text();
}

template <class R>
Decoded decoded(R result) {
  if (!result) return {std::nullopt, error_text(result.error())};
  return {std::move(*result), {}};
}

// As the controller path decodes a whole reply: with an interning scope.
Decoded interned(std::string_view text) {
  return decoded(vantrell::core::controller::decode_reply<ProxiesDocument>(text));
}

// Without an interning scope: every text its own storage.
Decoded not_interned(std::string_view text) {
  return decoded(vantrell::core::decode_json<ProxiesDocument>(text));
}

// The streaming decode of the controller path without the network: the
// text handed over from memory in pieces of the controller's piece size.
class PieceSource final : public vantrell::core::codec::ByteSource {
 public:
  explicit PieceSource(std::string_view text) : text_(text) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    if (left_ == 0) {
      piece_ = text_.substr(0, vantrell::core::controller::CONTROLLER_PIECE_SIZE);
      text_.remove_prefix(piece_.size());
      left_ = piece_.size();
    }
    std::size_t n = std::min(capacity, left_);
    std::memcpy(buffer, piece_.data() + (piece_.size() - left_), n);
    left_ -= n;
    return n;
  }
  std::size_t size_hint() const override { return text_.size(); }

 private:
  std::string_view text_;
  std::string_view piece_;
  std::size_t left_ = 0;
};

Decoded in_pieces(std::string_view text) {
  PieceSource source(text);
  return decoded(vantrell::core::controller::decode_reply_from<ProxiesDocument>(source));
}

// The reply decoded from memory by `decode`, with the heap that one decoded
// document holds.
void decode_from_memory(benchmark::State& state, Decoded (*decode)(std::string_view)) {
  const std::string& text = reply(static_cast<int>(state.range(0)));
  std::size_t held = 0;
  for (auto _ : state) {
    std::size_t before = heap_in_use();
    Decoded doc = decode(text);
    held = heap_in_use() - before;
    if (!doc.document) {
      state.SkipWithError(doc.error.c_str());
      break;
    }
    benchmark::DoNotOptimize(doc);
  }
  set_bytes(state, text.size());
  state.counters["held_MiB"] = static_cast<double>(held) / (1024.0 * 1024.0);
}

void BM_DecodeFromMemory(benchmark::State& state) {
  decode_from_memory(state, interned);
}

void BM_DecodePieces(benchmark::State& state) {
  decode_from_memory(state, in_pieces);
}

void BM_DecodeWithoutInterning(benchmark::State& state) {
  decode_from_memory(state, not_interned);
}

void BM_NlohmannDom(benchmark::State& state) {
  const std::string& text = reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  set_bytes(state, text.size());
}

// Each round runs a case for at least 0.1 s.
void sizes(benchmark::internal::Benchmark* b) {
  for (int scale : kScales)
    b->Arg(scale);
  b->MinTime(0.1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ControllerGet)->Apply(sizes);
BENCHMARK(BM_ControllerTransport)->Apply(sizes);
BENCHMARK(BM_DecodeFromMemory)->Apply(sizes);
BENCHMARK(BM_DecodePieces)->Apply(sizes);
BENCHMARK(BM_DecodeWithoutInterning)->Apply(sizes);
BENCHMARK(BM_NlohmannDom)->Apply(sizes);

// The medians of the rounds by case and size.
class Summary {
 public:
  explicit Summary(const vantrell::bench::RoundCollector& rounds) : rounds_(rounds) {}
  void print() const;

 private:
  // Median seconds per byte; 0 when the case did not run.
  double per_byte(const std::string& name, int scale) const {
    double s = rounds_.seconds(name, std::to_string(scale));
    return s / static_cast<double>(reply(scale).size());
  }
  double held_mib(const std::string& name, int scale) const {
    return rounds_.counter(name, std::to_string(scale), "held_MiB");
  }

  const vantrell::bench::RoundCollector& rounds_;
};

void Summary::print() const {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"BM_ControllerGet", "controller"},         {"BM_ControllerTransport", "transport"},
      {"BM_DecodeFromMemory", "memory"},          {"BM_DecodePieces", "pieces"},
      {"BM_DecodeWithoutInterning", "no-intern"}, {"BM_NlohmannDom", "nlohmann"}};
  constexpr double mib = 1024.0 * 1024.0;
  std::size_t rounds = rounds_.rounds();

  fmt::print("\nMedians of {} interleaved rounds, MiB/s (ns per byte):\n", rounds);
  fmt::print("{:>5} {:>10}", "size", "MiB");
  for (const auto& [name, label] : cases)
    fmt::print(" {:>20}", label);
  fmt::print("\n");
  for (int scale : kScales) {
    fmt::print("{:>4}x {:>10.2f}", scale, static_cast<double>(reply(scale).size()) / mib);
    for (const auto& [name, label] : cases) {
      double s = per_byte(name, scale);
      if (s > 0)
        fmt::print(" {:>11.1f} ({:>5.2f})", 1.0 / (s * mib), s * 1e9);
      else
        fmt::print(" {:>20}", "-");
    }
    fmt::print("\n");
  }

  fmt::print("\nCost per byte against 1x:\n");
  for (const auto& [name, label] : cases) {
    double base = per_byte(name, 1);
    if (base <= 0) continue;
    fmt::print("  {:<10}", label);
    for (int scale : kScales)
      fmt::print(" {:>3}x {:.2f}", scale, per_byte(name, scale) / base);
    fmt::print("\n");
  }

  fmt::print("\nHeap held by one decoded document, MiB (interned / not interned):\n");
  for (int scale : kScales) {
    double a = held_mib("BM_DecodeFromMemory", scale);
    double b = held_mib("BM_DecodeWithoutInterning", scale);
    if (a <= 0 || b <= 0) continue;
    fmt::print("  {:>3}x {:>8.2f} / {:.2f}\n", scale, a, b);
  }

  bool all_ran = true;
  bool at_least_memory = true;
  bool fast_enough = true;
  for (int scale : kScales) {
    double controller = per_byte("BM_ControllerGet", scale);
    double memory = per_byte("BM_DecodeFromMemory", scale);
    if (controller <= 0 || memory <= 0) {
      all_ran = false;
      continue;
    }
    at_least_memory = at_least_memory && controller <= memory;
    fast_enough = fast_enough && 1.0 / (controller * mib) >= 300.0;
  }
  if (!all_ran) return;
  // Flat: the cost per byte at 16x within 15% of the cost at 1x.
  double growth = 0;
  for (const char* name : {"BM_ControllerGet", "BM_DecodeFromMemory"})
    growth = std::max(growth, per_byte(name, 16) / per_byte(name, 1));
  auto verdict = [](bool ok) { return ok ? "yes" : "NO"; };
  fmt::print("\nController path at least as fast as the decode from memory: {}\n",
             verdict(at_least_memory));
  fmt::print("Controller path at least 300 MiB/s at every size:           {}\n",
             verdict(fast_enough));
  fmt::print("Cost per byte at 16x within 1.15x of 1x (worst {:.2f}x):     {}\n", growth,
             verdict(growth <= 1.15));
}

}  // namespace

int main(int argc, char** argv) {
  if (!vantrell::bench::initialise_rounds(argc, argv, 11)) return 1;
  for (int scale : kScales)
    reply(scale);  // built before any round is timed

  vantrell::bench::RoundCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  Summary(collector).print();
  benchmark::Shutdown();
  return 0;
}
