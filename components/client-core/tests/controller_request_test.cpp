// The request path against a canned server on 127.0.0.1: what goes on the
// wire, and how replies the stand-in core never gives are handled.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "client-core/async/thread_checks.hpp"
#include "client-core/controller/client.hpp"
#include "client-core/controller/operations.hpp"
#include "run_task.hpp"
#include "stand_in.hpp"

namespace vantrell::core::controller {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The next connection whose request head arrives, with that head; none once
// the acceptor is closed.
asio::awaitable<std::optional<std::pair<tcp::socket, std::string>>> next_request(
    tcp::acceptor* acceptor) {
  for (;;) {
    auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::nullopt;
    std::string head;
    auto [rec, n] = co_await asio::async_read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n",
                                                    asio::as_tuple(asio::use_awaitable));
    if (rec) continue;
    head.resize(n);
    co_return std::pair{std::move(socket), std::move(head)};
  }
}

// Answers every connection with `reply` after reading the request head, and
// keeps the heads it read.
asio::awaitable<void> canned_server(tcp::acceptor* acceptor, std::string reply,
                                    std::vector<std::string>* heads) {
  for (;;) {
    auto request = co_await next_request(acceptor);
    if (!request) co_return;
    heads->push_back(std::move(request->second));
    co_await asio::async_write(request->first, asio::buffer(reply),
                               asio::as_tuple(asio::use_awaitable));
  }
}

class RequestPath : public ::testing::Test {
 protected:
  void serve(std::string reply) {
    asio::co_spawn(io_, canned_server(&acceptor_, std::move(reply), &heads_), asio::detached);
  }
  ControllerClient client(std::string secret = "s") {
    return ControllerClient::create(acceptor_.local_endpoint().port(), std::move(secret), pool_)
        .value();
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    T out = vantrell::testing::run_task(io_, std::move(task));
    acceptor_.close();  // the canned server ends with it
    return out;
  }

  BlockingPool pool_{1};
  asio::io_context io_;
  tcp::acceptor acceptor_{io_, {asio::ip::make_address("127.0.0.1"), 0}};
  std::vector<std::string> heads_;
};

TEST_F(RequestPath, AnEmptySecretStillSendsTheBearerHeader) {
  serve("HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n{\"mode\":\"rule\"}");
  auto status = run(controller_get<ConfigStatus>(client(""), "configs"));
  ASSERT_TRUE(status) << status.error().chain_text();
  ASSERT_EQ(heads_.size(), 1u);
  EXPECT_THAT(heads_[0], StartsWith("GET /configs HTTP/1.1\r\n"));
  EXPECT_THAT(heads_[0], HasSubstr("\r\nAuthorization: Bearer \r\n"));
}

TEST_F(RequestPath, ARedirectIsNotFollowed) {
  serve(
      "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n\r\n");
  auto r = run(controller_get<ConfigStatus>(client(), "configs"));
  EXPECT_EQ(r.error().chain_text(), "mihomo API 返回 302 Found");
  EXPECT_EQ(heads_.size(), 1u);
}

TEST_F(RequestPath, AnEmptySuccessfulReplyFailsToDecode) {
  serve("HTTP/1.1 204 No Content\r\n\r\n");
  auto r = run(controller_get<ConfigStatus>(client(), "configs"));
  EXPECT_EQ(r.error().chain_text(), "EOF while parsing a value at line 1 column 0");
  ASSERT_NE(r.error().payload<CodecError>(), nullptr);
}

TEST_F(RequestPath, ABodyCutShortIsABodyFailure) {
  serve("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"mode\":");
  auto r = run(controller_get<ConfigStatus>(client(), "configs"));
  ASSERT_FALSE(r);
  ASSERT_NE(transport_failure(r.error()), nullptr);
  EXPECT_THAT(r.error().chain_text(), StartsWith("读取 mihomo 控制响应失败"));
}

TEST_F(RequestPath, AnInvalidSecretIsRefusedBeforeAnythingIsSent) {
  serve("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  auto r = run(controller_get<ConfigStatus>(client("line\r\nX-Injected: 1"), "configs"));
  EXPECT_EQ(r.error().chain_text(), "无法连接 mihomo 控制接口: 控制请求头无效");
  EXPECT_TRUE(heads_.empty());
}

TEST_F(RequestPath, ARefusedConnectionIsTriedTwiceThenReported) {
  // A port nothing listens on, and that no test running beside this one
  // will take meanwhile.
  const std::uint16_t closed_port = vantrell::testing::free_port();
  ControllerClient c = ControllerClient::create(closed_port, "s", pool_).value();
  auto r = run(get_proxy(c, "GLOBAL"));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().chain_text(),
              StartsWith("mihomo 控制查询失败，已用新连接重试一次: 无法连接 mihomo 控制端口："));
  EXPECT_EQ(*transport_failure(r.error()), TransportFailure::connect);
}

// A proxies reply of a few MiB, far more than the decoder's window and the
// socket buffers hold.
std::string large_proxies_body() {
  std::string body = R"({"proxies":{)";
  for (int i = 0; i < 30000; ++i) {
    body += fmt::format(
        R"({}"节点-{:05}":{{"type":"Shadowsocks","history":[{{"time":"2026-12-17T09:00:00Z","delay":{}}}],)"
        R"("extra":{{"note":"{}"}},"testUrl":"https://www.gstatic.com/generate_204"}})",
        i ? "," : "", i, i % 500, std::string(static_cast<std::size_t>(i % 40), 'x'));
  }
  body += "}}";
  return body;
}

std::string chunked(std::string_view body) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += 40000) {
    std::string_view part = body.substr(at, 40000);
    out += fmt::format("{:x}\r\n", part.size());
    out += part;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

TEST_F(RequestPath, ALargeReplyDecodesAsItArrivesExactlyAsFromMemory) {
  const std::string body = large_proxies_body();
  auto expected = decode_reply<ProxiesDocument>(body);
  ASSERT_TRUE(expected) << expected.error().chain_text();
  struct Form {
    std::string name;
    std::string reply;
  };
  const std::vector<Form> forms = {
      {"declared length",
       fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", body.size()) + body},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(body)},
      // The body read straight from the socket stops at the declared length.
      {"bytes past the declared length",
       fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", body.size()) + body +
           "HTTP/1.1 200 OK\r\n"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    serve(form.reply);
    auto got = run(controller_get<ProxiesDocument>(client(), "proxies"));
    ASSERT_TRUE(got) << got.error().chain_text();
    EXPECT_TRUE(*got == *expected);
    io_.restart();
    acceptor_ = tcp::acceptor(io_, {asio::ip::make_address("127.0.0.1"), 0});
  }
}

// A large body that ends before its declared length fails as a body read,
// whether the parser or the socket held its last bytes.
TEST_F(RequestPath, ALargeBodyCutShortIsABodyFailure) {
  const std::string body = large_proxies_body();
  serve(fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
                    body.size() + 1) +
        body);
  auto r = run(controller_get<ProxiesDocument>(client(), "proxies"));
  ASSERT_FALSE(r);
  ASSERT_NE(transport_failure(r.error()), nullptr);
  EXPECT_EQ(*transport_failure(r.error()), TransportFailure::body);
  EXPECT_EQ(r.error().chain_text(), "读取 mihomo 控制响应失败：partial message");
}

// A value refused right where the body was cut short: the decoder looks for
// the byte after it and meets the cut, which is what is reported, for a body
// read ahead as for a small one.
TEST_F(RequestPath, AValueRefusedWhereTheBodyIsCutShortReportsTheCut) {
  for (std::size_t numbers : {10u, 200'000u}) {
    SCOPED_TRACE(numbers);
    std::string body = "[";
    for (std::size_t i = 0; i < numbers; ++i)
      body += "1,";
    body += "\"x\"";
    serve(fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
                      body.size() + 10) +
          body);
    auto r = run(controller_get<std::vector<std::uint32_t>>(client(), "numbers"));
    ASSERT_FALSE(r);
    ASSERT_NE(transport_failure(r.error()), nullptr);
    EXPECT_EQ(r.error().chain_text(), "读取 mihomo 控制响应失败：partial message");
    io_.restart();
    acceptor_ = tcp::acceptor(io_, {asio::ip::make_address("127.0.0.1"), 0});
  }
}

// Sends `reply` in pieces of `piece` bytes with a short pause after each, so
// that a decoder reading it is often ahead of what has arrived.
asio::awaitable<void> trickling_server(tcp::acceptor* acceptor, std::string reply,
                                       std::size_t piece) {
  auto request = co_await next_request(acceptor);
  if (!request) co_return;
  tcp::socket& socket = request->first;
  asio::steady_timer pause(socket.get_executor());
  for (std::size_t at = 0; at < reply.size(); at += piece) {
    auto [wec, written] =
        co_await asio::async_write(socket, asio::buffer(std::string_view(reply).substr(at, piece)),
                                   asio::as_tuple(asio::use_awaitable));
    if (wec) co_return;
    pause.expires_after(std::chrono::milliseconds(1));
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

// Sends `first` and then nothing more, until the client closes the
// connection; `closed` tells that it did.
asio::awaitable<void> stalling_server(tcp::acceptor* acceptor, std::string first, bool* closed) {
  auto request = co_await next_request(acceptor);
  if (!request) co_return;
  tcp::socket& socket = request->first;
  auto [wec, written] =
      co_await asio::async_write(socket, asio::buffer(first), asio::as_tuple(asio::use_awaitable));
  if (wec) co_return;
  char byte;
  auto [end, got] =
      co_await socket.async_read_some(asio::buffer(&byte, 1), asio::as_tuple(asio::use_awaitable));
  *closed = end == asio::error::eof || end == asio::error::connection_reset;
}

// A large body that arrives slowly, the decoder waiting for it again and
// again, decodes as from memory.
TEST_F(RequestPath, ALargeBodyArrivingInSmallPiecesDecodesAsFromMemory) {
  const std::string body = large_proxies_body();
  auto expected = decode_reply<ProxiesDocument>(body);
  ASSERT_TRUE(expected) << expected.error().chain_text();
  asio::co_spawn(
      io_,
      trickling_server(
          &acceptor_,
          fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", body.size()) + body,
          64 * 1024 + 7),
      asio::detached);
  auto got = run(controller_get<ProxiesDocument>(client(), "proxies"));
  ASSERT_TRUE(got) << got.error().chain_text();
  EXPECT_TRUE(*got == *expected);
}

// A client of a server that sends the head and the first 400 KiB of a large
// body, then nothing until the client closes the connection (`closed`).
ControllerClient stalled_client(asio::io_context& io, tcp::acceptor& acceptor, BlockingPool& pool,
                                std::chrono::milliseconds total, bool* closed) {
  const std::string body = large_proxies_body();
  asio::co_spawn(
      io,
      stalling_server(&acceptor,
                      fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", body.size()) +
                          body.substr(0, 400 * 1024),
                      closed),
      asio::detached);
  ControllerTimeouts limits;
  limits.total = total;
  return ControllerClient::create(acceptor.local_endpoint().port(), "s", pool, limits).value();
}

// A large body that stops arriving ends at the request's total time limit.
TEST_F(RequestPath, ALargeBodyThatStopsArrivingTimesOut) {
  bool closed = false;
  ControllerClient c =
      stalled_client(io_, acceptor_, pool_, std::chrono::milliseconds(1500), &closed);
  auto r = run(controller_get<ProxiesDocument>(c, "proxies"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain_text(), "读取 mihomo 控制响应超时");
  ASSERT_NE(transport_failure(r.error()), nullptr);
  EXPECT_EQ(*transport_failure(r.error()), TransportFailure::timeout);
}

// A decode that fails at the first byte ends the read: the connection is
// dropped and nothing is left running, whether the server is still writing
// the rest (its write fails) or waits with the rest unsent (the read that
// waits for it stops at once, long before the request's time limit).
TEST_F(RequestPath, ADecodeThatFailsEarlyDropsTheConnection) {
  const std::string body = large_proxies_body();
  for (bool stalls : {false, true}) {
    SCOPED_TRACE(stalls ? "the rest unsent" : "the whole body sent");
    bool closed = false;
    ControllerClient c = client();
    if (stalls)
      c = stalled_client(io_, acceptor_, pool_, std::chrono::minutes(10), &closed);
    else
      serve(fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", body.size()) + body);
    std::optional<Result<std::vector<std::uint32_t>>> got;
    asio::co_spawn(io_, controller_get<std::vector<std::uint32_t>>(c, "proxies"),
                   [&](std::exception_ptr, Result<std::vector<std::uint32_t>> r) {
                     got.emplace(std::move(r));
                     acceptor_.close();
                   });
    // Runs until no work is left: a server still writing or waiting would
    // keep it running.
    io_.run_for(std::chrono::seconds(60));
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(io_.stopped());
    EXPECT_EQ(closed, stalls);
    ASSERT_FALSE(*got);
    EXPECT_EQ(got->error().chain_text(),
              "invalid type: map, expected a sequence at line 1 column 1");
    io_.restart();
    acceptor_ = tcp::acceptor(io_, {asio::ip::make_address("127.0.0.1"), 0});
  }
}

// The body's connection leaves the runtime that read the reply head: the
// decode step reads bytes that arrive after that runtime is gone.
TEST(BodyConnection, TheBodyIsReadAfterTheRuntimeThatReadTheHeadIsGone) {
  asio::io_context server_io;
  tcp::acceptor acceptor(server_io, {asio::ip::make_address("127.0.0.1"), 0});
  std::promise<void> body_wanted;
  std::thread server([&] {
    boost::system::error_code ec;
    tcp::socket s = acceptor.accept(ec);
    std::string head;
    if (!ec) asio::read_until(s, asio::dynamic_buffer(head), "\r\n\r\n", ec);
    if (!ec)
      asio::write(
          s, asio::buffer(std::string_view("HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n")), ec);
    body_wanted.get_future().wait();
    if (!ec) asio::write(s, asio::buffer(std::string_view("{\"mode\":\"rule\"}")), ec);
  });

  BlockingPool pool(1);
  std::optional<Result<ConfigStatus>> status;
  {
    detail::BodyConnectionPtr connection;
    {
      asio::io_context io;
      ControllerClient c =
          ControllerClient::create(acceptor.local_endpoint().port(), "s", pool).value();
      auto response = vantrell::testing::run_task(io, get_checked(c, "configs"));
      if (response) connection = detail::take_body_connection(std::move(*response));
    }
    body_wanted.set_value();
    if (connection) {
      detail::StreamDecodeJob<ConfigStatus, detail::DecodeReply<ConfigStatus>> job{
          std::move(connection), {}};
      // The reader waits on the socket, so it only ever runs as a job of the
      // blocking pool.
      vantrell::core::detail::BlockingJobScope scope;
      status.emplace(job());
    }
  }
  server.join();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(*status) << (*status).error().chain_text();
  EXPECT_EQ((*status)->mode, "rule");
}

TEST(ControllerClient, SharesRecentMeasurementsWithItsReplacement) {
  BlockingPool pool(1);
  struct Settings {
    std::uint16_t controller_port;
    std::string secret;
  };
  ControllerClient first = ControllerClient::from_settings(Settings{9090, "a"}, pool).value();
  ControllerClient second = controller_client_for(Settings{9091, "b"}, first).value();
  EXPECT_EQ(second.base().port, 9091);
  EXPECT_EQ(second.recent_measurements(), first.recent_measurements());
  EXPECT_EQ(controller_url(second, {"proxies", "GLOBAL"}).value().text(),
            "http://127.0.0.1:9091/proxies/GLOBAL");
}

}  // namespace
}  // namespace vantrell::core::controller
