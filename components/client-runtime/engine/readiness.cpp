#include "client-runtime/engine/readiness.hpp"

#include <chrono>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/time_limit.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
using core::controller::controller_get;

namespace {

bool json_true(const core::JsonValue* value) {
  return value && value->is_bool() && value->as_bool();
}
bool json_false(const core::JsonValue* value) {
  return value && value->is_bool() && !value->as_bool();
}

}  // namespace

std::string core_version_from(const core::JsonValue& reply) {
  const core::JsonValue* version = reply.find("version");
  if (version && version->is_string()) return version->as_string();
  return "未知";
}

bool check_runtime_configuration(const core::JsonValue& configs, std::uint16_t mixed_port) {
  const core::JsonValue* port = configs.find("mixed-port");
  if (!port || !port->is_unsigned() || port->as_unsigned() != mixed_port) return false;
  const core::JsonValue* tun = configs.find("tun");
  if (!tun) return false;
  return json_false(tun->find("enable")) && json_true(tun->find("auto-route")) &&
         json_true(tun->find("auto-detect-interface"));
}

asio::awaitable<core::Result<std::string>> check_controller(Engine& engine, std::string& stage) {
  // Copies: the attempt may outlive a change of the engine's client.
  core::controller::ControllerClient client = engine.controller;
  const std::uint16_t mixed_port = engine.settings.mixed_port;
  const std::uint16_t direct_port = engine.settings.direct_download_port;
  const bool protection = protection_set(engine.settings);

  stage = "version";
  core::Result<core::JsonValue> version =
      co_await controller_get<core::JsonValue>(client, "version");
  if (!version) co_return std::unexpected(std::move(version.error()));
  std::string text = core_version_from(*version);

  stage = "configs";
  core::Result<core::JsonValue> configs =
      co_await controller_get<core::JsonValue>(client, "configs");
  if (!configs) co_return std::unexpected(std::move(configs.error()));

  stage = "runtime_configuration";
  if (!check_runtime_configuration(*configs, mixed_port))
    co_return core::fail("内核代理端口或 TUN 配置仍在初始化");

  if (protection) co_return text;

  stage = "direct_listener";
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  auto [ec] = co_await socket.async_connect(
      asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), direct_port),
      asio::as_tuple(asio::use_awaitable));
  if (ec)
    co_return std::unexpected(
        core::Error::from_error_code(ec).context("内核直连下载端口仍在初始化"));
  boost::system::error_code ignored;
  socket.close(ignored);
  co_return text;
}

asio::awaitable<core::Result<std::string>> check_controller_within(
    Engine& engine, std::string& stage, std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto outcome = co_await (check_controller(engine, stage) ||
                           timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (outcome.index() == 0) co_return std::move(std::get<0>(outcome));
  co_return std::unexpected(deadline_elapsed_error());
}

asio::awaitable<core::Result<std::string>> read_core_version(Engine& engine) {
  core::Result<core::JsonValue> version =
      co_await controller_get<core::JsonValue>(engine.controller, "version");
  if (!version) co_return std::unexpected(std::move(version.error()));
  co_return core_version_from(*version);
}

}  // namespace vantrell::runtime
