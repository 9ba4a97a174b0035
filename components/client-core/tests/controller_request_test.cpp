// The request path against a canned server on 127.0.0.1: what goes on the
// wire, and how replies the stand-in core never gives are handled.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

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

// Answers every connection with `reply` after reading the request head, and
// keeps the heads it read.
asio::awaitable<void> canned_server(tcp::acceptor* acceptor, std::string reply,
                                    std::vector<std::string>* heads) {
  for (;;) {
    auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    std::string head;
    auto [rec, n] = co_await asio::async_read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n",
                                                    asio::as_tuple(asio::use_awaitable));
    if (rec) continue;
    heads->push_back(head.substr(0, n));
    co_await asio::async_write(socket, asio::buffer(reply), asio::as_tuple(asio::use_awaitable));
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
