// The control server and client over real sockets on 127.0.0.1: honest
// exchanges in both client forms, the malformed and unauthorised requests
// that get no reply at all, the connection limit and the read limit, the
// long-running commands raced against the client's leaving, the shutdown
// request, the withdrawal of control.json, and the client's own limits
// against scripted servers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include "client-runtime/control/basic_dispatcher.hpp"
#include "client-runtime/control/client.hpp"
#include "client-runtime/control/server.hpp"
#include "client-runtime/engine/engine.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace control = core::control;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr char kSecret[] = "s3cret-value";
constexpr auto kDeadline = testing::kPatience;

// --- a plain blocking client -----------------------------------------------------------------

std::string frame(std::string_view body) {
  auto length = frame_length(static_cast<std::uint32_t>(body.size()));
  return std::string(length.begin(), length.end()) + std::string(body);
}

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void half_close() { ::shutdown(fd_, SHUT_WR); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Everything until the server closes; `ended` tells whether it did within
  // the deadline.
  std::string read_to_end(bool& ended, std::chrono::milliseconds deadline = kDeadline) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + deadline;
    ended = false;
    while (std::chrono::steady_clock::now() < until) {
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      char buffer[65536];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ended = true;
        return out;
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Whether the server has closed the connection already (no waiting).
  bool closed_by_server() {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The reply body of a whole reply frame, or "" when `bytes` is no frame.
std::string reply_body(const std::string& bytes) {
  if (bytes.size() < 4) return "";
  std::array<unsigned char, 4> length{};
  std::copy_n(bytes.begin(), 4, length.begin());
  if (bytes.size() != 4 + read_frame_length(length)) return "";
  return bytes.substr(4);
}

// --- the server under test -------------------------------------------------------------------

asio::awaitable<void> wait_until(core::WatchedFlagReceiver flag) {
  std::optional<core::WatchedFlagReceiver> watched = std::move(flag);
  co_await core::wait_watched_flag(std::move(watched));
}

class TestDispatcher : public ControlDispatcher {
 public:
  std::atomic<int> imports_started{0};
  std::atomic<int> imports_cancelled{0};
  std::atomic<int> imports_finished{0};
  std::atomic<int> restarts_started{0};
  core::WatchedFlag release = core::new_watched_flag();

  asio::awaitable<core::Result<DispatchResult>> dispatch(
      control::Command command, SharedEngine engine, control::Owner owner,
      std::optional<core::WatchedFlagReceiver> cancel) override {
    namespace c = control::command;
    if (auto* import = std::get_if<c::Import>(&command)) {
      ++imports_started;
      if (import->name == "wait") {
        // Runs until the client leaves.
        co_await wait_until(*cancel);
        ++imports_cancelled;
      }
      ++imports_finished;
      co_return DispatchResult(core::JsonValue());
    }
    if (std::holds_alternative<c::Stop>(command))
      co_return core::fail(fmt::format("停止失败：{} 不对，{}", kSecret, kSecret));
    if (std::holds_alternative<c::Quit>(command)) {
      core::JsonValue::Object object;
      object.insert_or_assign("shutdown", core::JsonValue(true));
      co_return DispatchResult(core::JsonValue(std::move(object)));
    }
    if (std::holds_alternative<c::Restart>(command)) {
      // Answers only once the test lets it.
      ++restarts_started;
      co_await wait_until(release.receiver);
      co_return DispatchResult(core::JsonValue());
    }
    if (std::holds_alternative<c::Snapshot>(command)) {
      // Large enough for a heap trim.
      control::Poll poll;
      poll.snapshot.logs.assign(200, std::string(1000, 'l'));
      co_return DispatchResult(std::move(poll));
    }
    co_return co_await dispatch_basic_command(std::move(command), std::move(engine), owner);
  }
};

class ControlProtocol : public ::testing::Test {
 protected:
  ~ControlProtocol() override { stop(); }

  void start(ControlServerOptions options = {}, control::Owner owner = control::Owner::gui) {
    auto controller = core::controller::ControllerClient::create(9, kSecret, pool_).value();
    auto engine = std::make_unique<Engine>(std::move(controller), pool_, io_.get_executor());
    engine->data_dir = dir_.path();
    engine->settings.secret = kSecret;
    engine_ = make_shared_engine(std::move(engine));
    auto server =
        start_control_server(engine_, dir_.path(), owner, dispatcher_, std::move(options));
    ASSERT_TRUE(server) << server.error().chain_text();
    server_ = std::move(*server);
    thread_ = std::thread([this] { io_.run(); });
  }

  void stop() {
    if (!thread_.joinable()) return;
    dispatcher_->release.sender.raise();
    drop_server();
    work_.reset();
    io_.stop();
    thread_.join();
    engine_.reset();
  }

  // Drops the server on the loop's thread, where its tasks run.
  void drop_server() {
    std::promise<void> dropped;
    asio::post(io_, [&] {
      server_.reset();
      dropped.set_value();
    });
    dropped.get_future().wait();
  }

  std::uint16_t port() const { return server_->endpoint().port; }
  const std::string& token() const { return server_->endpoint().token; }

  std::string request(std::string_view operation, std::string_view token_text) const {
    return fmt::format(R"({{"protocol":3,"token":"{}","operation":{}}})", token_text, operation);
  }
  std::string request(std::string_view operation) const { return request(operation, token()); }

  // One request frame, the whole answer back.
  std::string exchange(const std::string& bytes, bool& ended) {
    RawConnection connection(port());
    EXPECT_TRUE(connection.connected());
    connection.send(bytes);
    return connection.read_to_end(ended);
  }

  ControlClient client(std::chrono::nanoseconds timeout = 30s) const {
    return ControlClient::from_endpoint(dir_.path(), timeout).value().value();
  }

  template <class T>
  core::Result<T> async_send(control::Command command, std::chrono::nanoseconds timeout = 30s) {
    auto future = asio::co_spawn(
        io_, send_command_with_timeout<T>(client(timeout), std::move(command)), asio::use_future);
    return future.get();
  }

  // Whether a meta request from a fresh client is answered.
  bool honest_client_served() {
    auto meta = send_command_blocking<control::Meta>(client(), control::command::Meta{});
    return meta.has_value();
  }

  testing::TempDir dir_;
  core::BlockingPool pool_{2};
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{
      io_.get_executor()};
  std::thread thread_;
  SharedEngine engine_;
  std::shared_ptr<TestDispatcher> dispatcher_ = std::make_shared<TestDispatcher>();
  std::unique_ptr<ControlServer> server_;
};

TEST_F(ControlProtocol, PublishesItsEndpointAndAnswersBothClientForms) {
  start();
  auto recorded = read_endpoint(dir_.path()).value().value();
  EXPECT_EQ(recorded, server_->endpoint());
  EXPECT_EQ(recorded.owner, control::Owner::gui);
  EXPECT_EQ(recorded.pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_TRUE(is_control_token(recorded.token));

  auto blocking = send_command_blocking<control::Meta>(client(), control::command::Meta{});
  ASSERT_TRUE(blocking) << blocking.error().chain_text();
  EXPECT_EQ(blocking->owner, control::Owner::gui);
  EXPECT_EQ(blocking->settings.secret, kSecret);
  EXPECT_EQ(blocking->version, "0.7.5");

  auto asynchronous = async_send<control::Meta>(control::command::Meta{});
  ASSERT_TRUE(asynchronous) << asynchronous.error().chain_text();
  EXPECT_EQ(*asynchronous, *blocking);

  // The meta command's result arrives with its keys in byte order.
  bool ended = false;
  std::string body = reply_body(exchange(frame(request(R"({"command":"meta"})")), ended));
  EXPECT_TRUE(ended);
  EXPECT_THAT(body, ::testing::StartsWith(R"({"result":{"executable":)"));
  EXPECT_THAT(body, ::testing::EndsWith(R"("view_revision":0},"error":null})"));
}

TEST_F(ControlProtocol, FailedCommandIsAReplyWithTheSecretMasked) {
  start();
  auto stopped = async_send<core::JsonValue>(control::command::Stop{});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().chain_text(), "停止失败：[密钥] 不对，[密钥]");
  auto unsupported =
      send_command_blocking<core::JsonValue>(client(), control::command::GeoUpdate{});
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().chain_text(), "后台暂不支持命令 geo-update");
}

struct MalformedCase {
  const char* name;
  std::string bytes;  // after the connection is open; {T} is the token
  bool half_close;    // the client stops sending after the bytes
};

std::string with_token(std::string text, const std::string& token) {
  for (std::size_t at; (at = text.find("{T}")) != std::string::npos;)
    text.replace(at, 3, token);
  return text;
}

std::string good_body() {
  return R"({"protocol":3,"token":"{T}","operation":{"command":"meta"}})";
}

class MalformedRequest : public ControlProtocol,
                         public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedRequest, ClosedWithoutAnyReplyAndTheServerGoesOn) {
  start();
  RawConnection connection(port());
  ASSERT_TRUE(connection.connected());
  connection.send(with_token(GetParam().bytes, token()));
  if (GetParam().half_close) connection.half_close();
  bool ended = false;
  EXPECT_EQ(connection.read_to_end(ended), "");
  EXPECT_TRUE(ended);
  EXPECT_TRUE(honest_client_served());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedRequest,
    ::testing::Values(
        MalformedCase{"ZeroLength", frame(""), false},
        MalformedCase{"NotJson", frame("hello"), false},
        MalformedCase{"TruncatedJson", frame(R"({"protocol":3,"token":"{T}","oper)"), false},
        MalformedCase{"TrailingBytes", frame(good_body() + " x"), false},
        MalformedCase{"BadUtf8InToken",
                      frame(R"({"protocol":3,"token":"{T})"
                            "\xc3\x28"
                            R"(","operation":["meta"]})"),
                      false},
        MalformedCase{"BadUtf8InSkippedMember",
                      frame(R"({"protocol":3,"x":")"
                            "\xff"
                            R"(","token":"{T}","operation":["meta"]})"),
                      false},
        MalformedCase{"UnknownCommand",
                      frame(R"({"protocol":3,"token":"{T}","operation":{"command":"Meta"}})"),
                      false},
        MalformedCase{"WrongTagKey",
                      frame(R"({"protocol":3,"token":"{T}","operation":{"cmd":"meta"}})"), false},
        MalformedCase{"MissingOperation", frame(R"({"protocol":3,"token":"{T}"})"), false},
        MalformedCase{"ProtocolOutOfRange",
                      frame(R"({"protocol":4294967299,"token":"{T}","operation":["meta"]})"),
                      false},
        MalformedCase{
            "PortOutOfRange",
            frame(R"({"protocol":3,"token":"{T}","operation":{"command":"ports","mixed":65536}})"),
            false},
        MalformedCase{
            "NegativeIndex",
            frame(
                R"({"protocol":3,"token":"{T}","operation":{"command":"active-shortcut","id":"p","index":-1,"enabled":true}})"),
            false},
        MalformedCase{"FrameCutShort", frame(good_body()).substr(0, 20), true},
        MalformedCase{"LengthCutShort", std::string("\x00\x00", 2), true},
        MalformedCase{"DeclaredTooLong", std::string("\x00\x80\x00\x01", 4), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct LenientCase {
  const char* name;
  std::string body;  // {T} is the token
};

class LenientRequest : public ControlProtocol, public ::testing::WithParamInterface<LenientCase> {};

TEST_P(LenientRequest, IsAnswered) {
  start();
  bool ended = false;
  std::string reply = reply_body(exchange(frame(with_token(GetParam().body, token())), ended));
  EXPECT_THAT(reply, ::testing::StartsWith(R"({"result":{"executable":)"));
  EXPECT_THAT(reply, ::testing::EndsWith(R"("error":null})"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LenientRequest,
    ::testing::Values(
        LenientCase{"KeysInAnyOrder",
                    R"({"operation":{"command":"meta"},"token":"{T}","protocol":3})"},
        LenientCase{
            "UnknownMembers",
            R"({"protocol":3,"client":"vnl","token":"{T}","operation":{"command":"meta","x":1}})"},
        LenientCase{"ArrayForms", R"([3,"{T}",["meta"]])"},
        LenientCase{
            "WhitespaceAround",
            " \n {\"protocol\" : 3 , \"token\" : \"{T}\" , \"operation\" : [\"meta\"] } \n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TokenCase {
  const char* name;
  int protocol;
  std::string (*token)(const std::string&);
};

class BadToken : public ControlProtocol, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(BadToken, ClosedWithoutAnyReply) {
  start();
  const std::string body = fmt::format(R"({{"protocol":{},"token":"{}","operation":["meta"]}})",
                                       GetParam().protocol, GetParam().token(token()));
  bool ended = false;
  EXPECT_EQ(exchange(frame(body), ended), "");
  EXPECT_TRUE(ended);
  EXPECT_TRUE(honest_client_served());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadToken,
    ::testing::Values(
        TokenCase{"FirstCharacterChanged", 3,
                  [](const std::string& t) { return (t[0] == 'a' ? "b" : "a") + t.substr(1); }},
        TokenCase{
            "LastCharacterChanged", 3,
            [](const std::string& t) { return t.substr(0, 63) + (t[63] == 'a' ? "b" : "a"); }},
        TokenCase{"Empty", 3, [](const std::string&) { return std::string(); }},
        TokenCase{"UpperCase", 3,
                  [](const std::string& t) {
                    std::string u = t;
                    for (char& c : u)
                      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
                    // A token of digits only stays the same; make it differ.
                    if (u == t) u[0] = 'A';
                    return u;
                  }},
        TokenCase{"OneTooLong", 3, [](const std::string& t) { return t + "0"; }},
        TokenCase{"OneTooShort", 3, [](const std::string& t) { return t.substr(0, 63); }},
        TokenCase{"RightTokenOlderProtocol", 2, [](const std::string& t) { return t; }},
        TokenCase{"RightTokenNewerProtocol", 4, [](const std::string& t) { return t; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlProtocol, RequestOfExactlyEightMiBIsRead) {
  start();
  std::string body = with_token(good_body(), token());
  body.append(CONTROL_COMMAND_LIMIT - body.size(), ' ');
  ASSERT_EQ(body.size(), CONTROL_COMMAND_LIMIT);
  bool ended = false;
  std::string reply = reply_body(exchange(frame(body), ended));
  EXPECT_THAT(reply, ::testing::StartsWith(R"({"result":{"executable":)"));
}

TEST_F(ControlProtocol, FourSilentConnectionsHoldThePermitsAFifthIsClosedAtOnce) {
  ControlServerOptions options;
  options.read_limit = 120s;  // the silent ones stay for the whole test
  start(std::move(options));
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 4; ++i) {
    silent.push_back(std::make_unique<RawConnection>(port()));
    ASSERT_TRUE(silent.back()->connected());
  }
  // Accepted in order: the fifth finds no permit and is closed, with no frame,
  // while the four are still held open.
  RawConnection fifth(port());
  ASSERT_TRUE(fifth.connected());
  fifth.send(frame(with_token(good_body(), token())));
  bool ended = false;
  EXPECT_EQ(fifth.read_to_end(ended), "");
  EXPECT_TRUE(ended);
  for (auto& connection : silent)
    EXPECT_FALSE(connection->closed_by_server());

  // Once the silent clients go, their permits come back.
  silent.clear();
  EXPECT_TRUE(testing::wait_for([this] { return honest_client_served(); }));
}

TEST_F(ControlProtocol, SilentConnectionsAreCutAtTheReadLimitThenAnHonestClientIsServed) {
  ControlServerOptions options;
  options.read_limit = 1s;
  start(std::move(options));
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 4; ++i)
    silent.push_back(std::make_unique<RawConnection>(port()));
  // A client that trickles its request: the limit covers the whole read.
  silent[3]->send(std::string("\x00\x00", 2));
  for (auto& connection : silent) {
    bool ended = false;
    EXPECT_EQ(connection->read_to_end(ended), "");
    EXPECT_TRUE(ended);
  }
  EXPECT_TRUE(honest_client_served());
}

TEST_F(ControlProtocol, LongRunningCommandIsCancelledWhenTheClientLeaves) {
  start();
  RawConnection connection(port());
  connection.send(frame(request(R"({"command":"import","name":"wait","source":"s"})")));
  connection.half_close();
  bool ended = false;
  EXPECT_EQ(connection.read_to_end(ended), "");
  EXPECT_TRUE(ended);
  EXPECT_EQ(dispatcher_->imports_cancelled.load(), 1);
  EXPECT_EQ(dispatcher_->imports_finished.load(), 1);

  // A long-running command whose client stays gets its reply.
  auto imported = async_send<control::NullResult>(control::command::Import{"now", "s", {}, false});
  EXPECT_TRUE(imported) << imported.error().chain_text();
}

TEST_F(ControlProtocol, OrdinaryCommandIsAnsweredAfterAHalfClose) {
  start();
  RawConnection connection(port());
  connection.send(frame(request(R"(["meta"])")));
  connection.half_close();
  bool ended = false;
  EXPECT_THAT(reply_body(connection.read_to_end(ended)), HasSubstr(R"("error":null)"));
}

TEST_F(ControlProtocol, ShutdownRequestIsAnsweredThenSignalled) {
  start();
  EXPECT_FALSE(server_->shutdown_requested().raised());
  auto quit = async_send<core::JsonValue>(control::command::Quit{});
  ASSERT_TRUE(quit);
  EXPECT_TRUE(quit->find("shutdown")->as_bool());
  EXPECT_TRUE(testing::wait_for([this] { return server_->shutdown_requested().raised(); }));
}

TEST_F(ControlProtocol, DroppedServerWithdrawsItsEndpointButFinishesItsConnections) {
  start();
  const fs::path path = endpoint_path(dir_.path());
  // A command in progress when the server goes still gets its reply.
  RawConnection connection(port());
  connection.send(frame(request(R"({"command":"restart"})")));
  ASSERT_TRUE(testing::wait_for([this] { return dispatcher_->restarts_started == 1; }));
  drop_server();
  EXPECT_FALSE(fs::exists(path));
  dispatcher_->release.sender.raise();
  bool ended = false;
  EXPECT_EQ(reply_body(connection.read_to_end(ended)), R"({"result":null,"error":null})");
}

TEST_F(ControlProtocol, ShutdownSignalClosesOnceTheServerAndItsLastConnectionAreGone) {
  start();
  core::WatchedFlagReceiver shutdown = server_->shutdown_requested();
  RawConnection connection(port());
  connection.send(frame(request(R"({"command":"restart"})")));
  ASSERT_TRUE(testing::wait_for([this] { return dispatcher_->restarts_started == 1; }));
  drop_server();
  auto closed = asio::co_spawn(io_, core::wait_watched_flag(shutdown), asio::use_future);
  dispatcher_->release.sender.raise();
  bool ended = false;
  connection.read_to_end(ended);
  EXPECT_EQ(closed.wait_for(testing::kPatience), std::future_status::ready);
  EXPECT_FALSE(shutdown.raised()) << "closed, not a stop request";
}

TEST_F(ControlProtocol, DroppedServerLeavesARecordWrittenSinceByAnotherBackground) {
  start();
  control::Endpoint other{new_control_token(), 3, 1, 40000, control::Owner::daemon};
  ASSERT_TRUE(write_endpoint(dir_.path(), other));
  drop_server();
  EXPECT_EQ(read_endpoint(dir_.path()).value().value(), other);
}

TEST_F(ControlProtocol, DaemonTrimsTheHeapOnceAfterABurstOfLargeReplies) {
  std::atomic<int> trims{0};
  ControlServerOptions options;  // the trim waits for 3 s without large replies
  options.trim_heap = [&trims] { ++trims; };
  start(std::move(options), control::Owner::daemon);
  for (int i = 0; i < 3; ++i) {
    auto poll = send_command_blocking<control::Poll>(client(), control::command::Snapshot{});
    ASSERT_TRUE(poll) << poll.error().chain_text();
  }
  ASSERT_TRUE(testing::wait_for([&trims] { return trims > 0; }));
  EXPECT_EQ(trims.load(), 1);
  // Small replies ask for no trim.
  ASSERT_TRUE(honest_client_served());
  EXPECT_EQ(trims.load(), 1);
}

TEST_F(ControlProtocol, ClientTimeLimitDropsTheExchange) {
  start();
  auto late = async_send<core::JsonValue>(control::command::Restart{}, 300ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().chain_text(), "deadline has elapsed");
}

// --- the client against scripted servers -------------------------------------------------------

// Accepts one connection and hands it to `script` on a thread of its own.
class ScriptedServer {
 public:
  template <class Script>
  explicit ScriptedServer(Script script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, script] {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      script(fd, received_);
      ::close(fd);
    });
  }
  ~ScriptedServer() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes an accept that never got a client
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  // What the client sent, once the script has ended.
  const std::string& received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::string received_;
};

// Reads until the client closes (or the deadline passes).
void read_until_closed(int fd, std::string& received) {
  char buffer[65536];
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < until) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

std::size_t frame_size(const std::string& bytes) {
  if (bytes.size() < 4) return 4;
  std::array<unsigned char, 4> length{};
  std::copy_n(bytes.begin(), 4, length.begin());
  return 4 + read_frame_length(length);
}

// Reads one whole request frame.
void read_request_frame(int fd, std::string& received) {
  char buffer[65536];
  while (received.size() < frame_size(received)) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

ControlClient client_of(std::uint16_t port, std::chrono::nanoseconds timeout = 30s) {
  return ControlClient{control::Endpoint{std::string(64, 'a'), 3, 1, port, control::Owner::gui},
                       timeout};
}

TEST(ControlClient, AnnouncedReplyLengthLimit) {
  ScriptedServer server([](int fd, std::string& received) {
    read_request_frame(fd, received);
    auto header = frame_length(CONTROL_REPLY_LIMIT + 1);
    send_all(fd, std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
  });
  auto reply =
      send_command_blocking<core::JsonValue>(client_of(server.port()), control::command::Meta{});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().chain_text(), "后台响应超过 32 MiB 限制");
}

TEST(ControlClient, ReplyOfExactlyThirtyTwoMiBIsRead) {
  ScriptedServer server([](int fd, std::string& received) {
    read_request_frame(fd, received);
    const std::string overhead = R"({"result":"","error":null})";
    send_all(fd, frame(R"({"result":")" + std::string(CONTROL_REPLY_LIMIT - overhead.size(), 'a') +
                       R"(","error":null})"));
  });
  auto reply =
      send_command_blocking<std::string>(client_of(server.port()), control::command::Meta{});
  ASSERT_TRUE(reply) << reply.error().chain_text();
  EXPECT_EQ(reply->size(), CONTROL_REPLY_LIMIT - 26);
}

TEST(ControlClient, EmptyReplyIsAJsonError) {
  ScriptedServer server([](int fd, std::string& received) {
    read_request_frame(fd, received);
    send_all(fd, frame(""));
  });
  auto reply =
      send_command_blocking<core::JsonValue>(client_of(server.port()), control::command::Meta{});
  ASSERT_FALSE(reply);
  EXPECT_THAT(reply.error().chain_text(), ::testing::StartsWith("EOF while parsing a value"));
}

TEST(ControlClient, ServerThatClosesWithoutReplyIsAnEndOfStream) {
  ScriptedServer server([](int fd, std::string& received) { read_request_frame(fd, received); });
  auto reply =
      send_command_blocking<core::JsonValue>(client_of(server.port()), control::command::Meta{});
  ASSERT_FALSE(reply);
  EXPECT_THAT(reply.error().chain_text(), HasSubstr("End of file"));
}

TEST(ControlClient, RequestOverEightMiBIsNotSent) {
  ScriptedServer server([](int fd, std::string& received) { read_until_closed(fd, received); });
  control::command::RecordFailure big{std::string(CONTROL_COMMAND_LIMIT, 'x')};
  auto reply = send_command_blocking<core::JsonValue>(client_of(server.port()), big);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().chain_text(), "命令超过 8 MiB 限制");
  EXPECT_EQ(server.received(), "");
}

TEST(ControlClient, RequestOfExactlyEightMiBIsSent) {
  ScriptedServer server([](int fd, std::string& received) { read_request_frame(fd, received); });
  const std::string prefix = fmt::format(
      R"({{"protocol":3,"token":"{}","operation":{{"command":"record-failure","message":")",
      std::string(64, 'a'));
  control::command::RecordFailure exact{
      std::string(CONTROL_COMMAND_LIMIT - prefix.size() - std::string(R"("}})").size(), 'x')};
  auto reply = send_command_blocking<core::JsonValue>(client_of(server.port()), exact);
  EXPECT_FALSE(reply);  // the scripted server closes without a reply
  EXPECT_EQ(server.received().size(), 4 + CONTROL_COMMAND_LIMIT);
}

TEST(ControlClient, NothingListening) {
  // A port that was free a moment ago.
  const std::uint16_t port = testing::free_port();
  auto blocking = send_command_blocking<core::JsonValue>(client_of(port), control::command::Meta{});
  ASSERT_FALSE(blocking);
  EXPECT_EQ(blocking.error().message(), kBackgroundUnreachable);
  ASSERT_NE(blocking.error().cause(), nullptr);

  asio::io_context io;
  auto future =
      asio::co_spawn(io, send_command<core::JsonValue>(client_of(port), control::command::Meta{}),
                     asio::use_future);
  io.run();
  auto asynchronous = future.get();
  ASSERT_FALSE(asynchronous);
  EXPECT_THAT(asynchronous.error().chain_text(), HasSubstr("Connection refused"));
}

TEST(ControlClient, NoRecordNoClient) {
  testing::TempDir dir;
  EXPECT_FALSE(ControlClient::from_endpoint(dir.path(), 1s).value());
}

TEST(ControlClient, WaitForBackgroundExit) {
  testing::TempDir dir;
  control::Endpoint ours{new_control_token(), 3, 1, 40000, control::Owner::daemon};
  ASSERT_TRUE(write_endpoint(dir.path(), ours));
  const ControlClient client{ours, 300ms};
  asio::io_context io;
  auto waited = [&] {
    auto future =
        asio::co_spawn(io, wait_for_background_exit(dir.path(), client), asio::use_future);
    io.restart();
    io.run();
    return future.get();
  };
  // The same token the whole time: the wait runs out.
  auto timed_out = waited();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().chain_text(), "等待后台退出超时");
  // Another background took over.
  ASSERT_TRUE(write_endpoint(
      dir.path(), control::Endpoint{new_control_token(), 3, 2, 40001, control::Owner::gui}));
  EXPECT_TRUE(waited());
  // Gone.
  fs::remove(endpoint_path(dir.path()));
  EXPECT_TRUE(waited());
  // Unreadable record.
  testing::write_text(endpoint_path(dir.path()), "{}");
  fs::permissions(endpoint_path(dir.path()), fs::perms::owner_read | fs::perms::group_read);
  auto unreadable = waited();
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "等待后台退出时读取控制端点失败");
}

}  // namespace
}  // namespace vantrell::runtime
