// The controller's log stream of the stand-in core into the client log: the
// entries as lines, the reply ending with the core, the task ending only when
// cancelled, and failures that stay silent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-runtime/engine/core_log.hpp"
#include "run_task.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime {
namespace {

namespace asio = boost::asio;
using core::controller::ControllerClient;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vantrell::testing::StandInCore;

std::vector<std::string> texts(const core::ClientLog& log) {
  std::vector<std::string> out;
  for (const auto& line : core::log_lines(log))
    out.push_back(*line);
  return out;
}

bool logged(const core::ClientLog& log, const std::string& line) {
  for (const auto& l : core::log_lines(log))
    if (*l == line) return true;
  return false;
}

// Waits until `line` is in the log (at most kPatience), then runs `then`.
asio::awaitable<void> when_logged(core::ClientLog log, std::string line,
                                  std::function<void()> then) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto deadline = std::chrono::steady_clock::now() + vantrell::testing::kPatience;
  while (!logged(log, line) && std::chrono::steady_clock::now() < deadline) {
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(asio::use_awaitable);
  }
  then();
}

std::string faults() {
  return fmt::format(
      R"({{"log_lines": [{{"type": "warning", "payload": "dial failed"}},
                         {{"type": "", "payload": "plain"}},
                         "not an object",
                         {{"type": "info", "payload": "{}"}},
                         {{"type": "error", "payload": "after long"}}]}})",
      std::string(70000, 'x'));
}

class CoreLogStream : public ::testing::Test {
 protected:
  CoreLogStream() : core_(options()) {}

  static StandInCore::Options options() {
    StandInCore::Options o;
    o.faults = faults();
    return o;
  }

  ControllerClient client(std::uint16_t port, std::string secret) {
    return ControllerClient::create(port, std::move(secret), pool_).value();
  }

  core::BlockingPool pool_{1};
  StandInCore core_;
  asio::io_context io_;
  core::ClientLog log_;
};

TEST_F(CoreLogStream, EntriesReachTheLogUntilTheTaskIsCancelled) {
  asio::cancellation_signal stop;
  bool ended = false;
  asio::co_spawn(
      io_,
      stream_core_logs(client(core_.controller_port(), core_.secret()), log_,
                       std::chrono::milliseconds(50)),
      asio::bind_cancellation_slot(stop.slot(), [&](std::exception_ptr) { ended = true; }));
  asio::co_spawn(io_,
                 when_logged(log_, "[error] after long",
                             [&] { stop.emit(asio::cancellation_type::terminal); }),
                 asio::detached);
  const auto guard = std::chrono::steady_clock::now() + 2 * vantrell::testing::kPatience;
  while (!ended && std::chrono::steady_clock::now() < guard)
    io_.run_one_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(ended) << "the stream task did not end when cancelled";
  EXPECT_THAT(texts(log_),
              ElementsAre("[warning] dial failed", "[info] plain", "[error] after long"));

  std::vector<std::string> targets;
  for (const auto& request : core_.requests()) {
    const std::string& target = request.find("target")->as_string();
    if (target.starts_with("/logs")) targets.push_back(target);
  }
  EXPECT_THAT(targets, ElementsAre("/logs?level=info"));
}

TEST_F(CoreLogStream, OneConnectionEndsWhenTheCoreStops) {
  asio::co_spawn(io_, when_logged(log_, "[error] after long", [&] { core_.stop(); }),
                 asio::detached);
  vantrell::testing::run_task(
      io_, stream_core_log_once(client(core_.controller_port(), core_.secret()), log_));
  EXPECT_THAT(texts(log_),
              ElementsAre("[warning] dial failed", "[info] plain", "[error] after long"));
}

TEST_F(CoreLogStream, FailuresAreSilent) {
  // A refused secret (401) and a port without a controller.
  vantrell::testing::run_task(io_,
                              stream_core_log_once(client(core_.controller_port(), "wrong"), log_));
  core_.stop();
  vantrell::testing::run_task(
      io_, stream_core_log_once(client(core_.controller_port(), core_.secret()), log_));
  EXPECT_THAT(texts(log_), IsEmpty());
}

}  // namespace
}  // namespace vantrell::runtime
