#include "desktop/application/latency_tasks.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "client-core/controller/measurement.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/recovery.hpp"

namespace vantrell::desktop {

namespace {

namespace asio = boost::asio;
using core::controller::ControllerClient;
using core::controller::DelayMap;

// The engine's client, copied under the lock and used without it: the core
// is never measured while the engine is held.
asio::awaitable<ControllerClient> controller_copy(SharedEngine engine) {
  EngineGuard guard = co_await lock_engine(std::move(engine));
  co_return guard.engine().controller;
}

asio::awaitable<core::Result<DelayMap>> measure_group_body(SharedEngine engine, std::string group) {
  ControllerClient client = co_await controller_copy(std::move(engine));
  co_return co_await core::controller::measure_group(std::move(client), std::move(group));
}

asio::awaitable<core::Result<DelayMap>> measure_all_body(SharedEngine engine) {
  ControllerClient client = co_await controller_copy(std::move(engine));
  co_return co_await core::controller::measure_all_nodes(std::move(client));
}

// Runs the measurement unless the cell is (or becomes) aborted; the race's
// loser is cancelled, which ends every probe the measurement started.
asio::awaitable<DelayOutcome> abortable_measurement(asio::awaitable<core::Result<DelayMap>> work,
                                                    std::shared_ptr<AbortCell> abort) {
  using namespace asio::experimental::awaitable_operators;
  if (abort->aborted()) co_return std::string(kLatencyCancelled);
  auto raced = co_await (std::move(work) || wait_aborted(abort));
  auto* measured = std::get_if<0>(&raced);
  if (!measured || abort->aborted()) co_return std::string(kLatencyCancelled);
  if (!*measured) co_return measured->error().message();
  co_return std::move(**measured);
}

asio::awaitable<AppEvent> group_body(std::string group, SharedEngine engine,
                                     std::shared_ptr<AbortCell> abort, std::uint64_t generation) {
  DelayOutcome outcome =
      co_await abortable_measurement(measure_group_body(std::move(engine), group), abort);
  co_return GroupDelayTestFinished{
      .outcome = std::move(outcome), .group = std::move(group), .generation = generation};
}

asio::awaitable<AppEvent> all_body(SharedEngine engine, std::shared_ptr<AbortCell> abort,
                                   std::uint64_t generation) {
  DelayOutcome outcome =
      co_await abortable_measurement(measure_all_body(std::move(engine)), std::move(abort));
  co_return AllDelayTestFinished{.outcome = std::move(outcome), .generation = generation};
}

asio::awaitable<AppEvent> recheck_body(SharedEngine engine, std::uint64_t generation) {
  auto recovered = co_await runtime::recover_unreachable(engine, std::nullopt);
  if (!recovered)
    co_return NodeRecheckFinished{
        .failed = true, .text = recovered.error().chain_text(), .generation = generation};
  co_return NodeRecheckFinished{
      .failed = false, .text = std::move(*recovered), .generation = generation};
}

}  // namespace

Task group_delay_test(std::string group, SharedEngine engine, std::shared_ptr<AbortCell> abort,
                      std::uint64_t generation) {
  return Task::from_future(
      group_body(std::move(group), std::move(engine), std::move(abort), generation));
}

Task all_delay_test(SharedEngine engine, std::shared_ptr<AbortCell> abort,
                    std::uint64_t generation) {
  return Task::from_future(all_body(std::move(engine), std::move(abort), generation));
}

Task node_recheck(SharedEngine engine, std::uint64_t generation) {
  return Task::from_future(recheck_body(std::move(engine), generation));
}

}  // namespace vantrell::desktop
