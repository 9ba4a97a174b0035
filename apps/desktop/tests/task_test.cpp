// The task runner: the task value and its combinators, abort handles,
// progress channels, host calls and the delivery of events to the host loop.

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "desktop/application/host_loop.hpp"
#include "harness.hpp"

namespace vantrell::desktop::test {
namespace {

namespace asio = boost::asio;

struct Collected {
  std::vector<int> items;
  bool ended = false;
  std::size_t accept_limit = std::numeric_limits<std::size_t>::max();
};

asio::awaitable<bool> collect_item(std::shared_ptr<Collected> out, int item) {
  if (out->items.size() >= out->accept_limit) co_return false;
  out->items.push_back(item);
  co_return true;
}

asio::awaitable<void> run_collecting(BasicTask<int> task, std::shared_ptr<Collected> out,
                                     TaskScopePtr scope) {
  Emit<int> emit = [out](int item) { return collect_item(out, item); };
  co_await std::move(task).run(std::move(scope), std::move(emit));
  out->ended = true;
}

asio::awaitable<void> emit_all(std::vector<int> items, Emit<int> emit) {
  for (int item : items) {
    if (!co_await emit(item)) co_return;
  }
}

BasicTask<int> sequence(std::vector<int> items) {
  return BasicTask<int>([items](TaskScopePtr, Emit<int> emit) { return emit_all(items, emit); });
}

// Waits for `gate`, then yields `item`.
asio::awaitable<void> gated_item(std::shared_ptr<WakeSignal> gate, int item, Emit<int> emit) {
  co_await gate->wait();
  co_await emit(item);
}

BasicTask<int> gated(std::shared_ptr<WakeSignal> gate, int item) {
  return BasicTask<int>(
      [gate, item](TaskScopePtr, Emit<int> emit) { return gated_item(gate, item, emit); });
}

asio::awaitable<int> counted_value(std::shared_ptr<int> runs, int value) {
  ++*runs;
  co_return value;
}

asio::awaitable<void> throw_at_once(Emit<int>) {
  throw std::runtime_error("internal fault");
  co_return;
}

class TaskRun : public ::testing::Test {
 protected:
  std::shared_ptr<Collected> start(BasicTask<int> task, TaskScopePtr scope = nullptr) {
    auto out = std::make_shared<Collected>();
    asio::co_spawn(io_, run_collecting(std::move(task), out, std::move(scope)), asio::detached);
    settle();
    return out;
  }

  void settle() {
    io_.restart();
    io_.poll();
  }

  std::shared_ptr<WakeSignal> gate() { return std::make_shared<WakeSignal>(); }

  asio::io_context io_;
};

TEST_F(TaskRun, EmptyAndReadyTasks) {
  EXPECT_TRUE(BasicTask<int>::none().is_none());
  auto none = start(BasicTask<int>::none());
  EXPECT_TRUE(none->ended);
  EXPECT_TRUE(none->items.empty());

  auto ready = start(BasicTask<int>::ready(7));
  EXPECT_TRUE(ready->ended);
  EXPECT_EQ(ready->items, std::vector<int>{7});
}

TEST_F(TaskRun, FutureRunsOnlyWhenStarted) {
  auto runs = std::make_shared<int>(0);
  auto task = BasicTask<int>::from_future(counted_value(runs, 5), [](int v) { return v + 1; });
  settle();
  EXPECT_EQ(*runs, 0) << "creating a task does no work";
  auto out = start(std::move(task));
  EXPECT_EQ(*runs, 1);
  EXPECT_EQ(out->items, std::vector<int>{6});
  EXPECT_TRUE(out->ended);
}

TEST_F(TaskRun, MergeYieldsAsMembersProduceAndEndsAfterTheLast) {
  auto late = gate();
  std::vector<BasicTask<int>> members;
  members.push_back(gated(late, 1));
  members.push_back(sequence({2, 3}));
  members.push_back(BasicTask<int>::none());
  auto out = start(BasicTask<int>::merge(std::move(members)));
  EXPECT_EQ(out->items, (std::vector<int>{2, 3}));
  EXPECT_FALSE(out->ended) << "a member still waits";
  late->raise();
  settle();
  EXPECT_EQ(out->items, (std::vector<int>{2, 3, 1}));
  EXPECT_TRUE(out->ended);
}

TEST_F(TaskRun, MergeMemberThatFailsEndsAlone) {
  auto failing = BasicTask<int>([](TaskScopePtr, Emit<int> emit) { return throw_at_once(emit); });
  auto out = start(BasicTask<int>::merge(std::move(failing), sequence({4, 5})));
  EXPECT_EQ(out->items, (std::vector<int>{4, 5}));
  EXPECT_TRUE(out->ended);
}

TEST_F(TaskRun, MapConvertsEveryItem) {
  auto out = start(BasicTask<int>::map<int>(sequence({1, 2}), [](int v) { return v * 10; }));
  EXPECT_EQ(out->items, (std::vector<int>{10, 20}));
}

TEST_F(TaskRun, ThenRunsEachInnerTaskToItsEndBeforeTheNextItem) {
  auto late = gate();
  auto out = start(BasicTask<int>::then<int>(sequence({1, 2}), [late](int v) {
    if (v == 1) return BasicTask<int>::merge(gated(late, 100), BasicTask<int>::ready(10));
    return BasicTask<int>::ready(20);
  }));
  EXPECT_EQ(out->items, std::vector<int>{10}) << "the second item waits for the first inner task";
  late->raise();
  settle();
  EXPECT_EQ(out->items, (std::vector<int>{10, 100, 20}));
  EXPECT_TRUE(out->ended);
}

TEST_F(TaskRun, AbortWhileWaitingEndsWithoutTheResult) {
  auto late = gate();
  auto [task, handle] = BasicTask<int>::abortable(gated(late, 1));
  auto out = start(std::move(task));
  EXPECT_FALSE(out->ended);
  handle.abort();
  settle();
  EXPECT_TRUE(out->ended);
  late->raise();
  settle();
  EXPECT_TRUE(out->items.empty());
}

TEST_F(TaskRun, AbortAfterDeliveryWithdrawsNothing) {
  auto [task, handle] = BasicTask<int>::abortable(sequence({1}));
  auto out = start(std::move(task));
  handle.abort();
  handle.abort();
  settle();
  EXPECT_EQ(out->items, std::vector<int>{1});
  EXPECT_TRUE(out->ended);
}

TEST_F(TaskRun, AbortBeforeStartRunsNothing) {
  auto runs = std::make_shared<int>(0);
  auto [task, handle] = BasicTask<int>::abortable(
      BasicTask<int>::from_future(counted_value(runs, 1), [](int v) { return v; }));
  AbortHandle copy = handle;
  copy.abort();
  auto out = start(std::move(task));
  EXPECT_TRUE(out->ended);
  EXPECT_EQ(*runs, 0);
  EXPECT_TRUE(handle.aborted()) << "copies share one cell";
}

TEST_F(TaskRun, DroppingEveryHandleDoesNotAbort) {
  auto late = gate();
  auto pair = BasicTask<int>::abortable(gated(late, 3));
  auto task = std::move(pair.first);
  { AbortHandle dropped = std::move(pair.second); }
  auto out = start(std::move(task));
  late->raise();
  settle();
  EXPECT_EQ(out->items, std::vector<int>{3});
}

asio::awaitable<int> send_three(ProgressSender<int> sender) {
  for (int i = 1; i <= 3; ++i) {
    if (!co_await sender.send(i)) co_return -1;
  }
  co_return 9;
}

struct SendLog {
  std::vector<std::string> results;
};

asio::awaitable<int> send_and_log(std::shared_ptr<SendLog> log, ProgressSender<int> sender) {
  for (int i = 1; i <= 3; ++i) {
    auto sent = co_await sender.send(i);
    log->results.push_back(sent ? "ok" : sent.error().message());
  }
  co_return 0;
}

class ProgressTask : public TaskRun, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ProgressTask, DeliversEveryProgressItemAndThenTheOutput) {
  auto out =
      start(BasicTask<int>::with_progress<int>(GetParam(), send_three, [](int v) { return v; }));
  EXPECT_EQ(out->items, (std::vector<int>{1, 2, 3, 9}));
  EXPECT_TRUE(out->ended);
}

INSTANTIATE_TEST_SUITE_P(Capacities, ProgressTask, ::testing::Values(1, 2, 8),
                         [](const auto& info) { return "capacity_" + std::to_string(info.param); });

TEST_F(TaskRun, ProgressSendFailsOnceNobodyTakesItems) {
  auto log = std::make_shared<SendLog>();
  auto out = std::make_shared<Collected>();
  out->accept_limit = 1;
  auto task = BasicTask<int>::with_progress<int>(
      1, [log](ProgressSender<int> sender) { return send_and_log(log, std::move(sender)); },
      [](int v) { return v; });
  asio::co_spawn(io_, run_collecting(std::move(task), out, nullptr), asio::detached);
  settle();
  EXPECT_EQ(out->items, std::vector<int>{1});
  ASSERT_EQ(log->results.size(), 3u);
  EXPECT_EQ(log->results.back(), "channel closed");
  EXPECT_TRUE(out->ended);
}

// Host calls and the delivery of a task's events to the host loop.
class HostCalls : public ::testing::Test {
 protected:
  HostCalls()
      : channel_(make_host_loop_channel()),
        scope_(std::make_shared<TaskScope>(TaskScope{channel_.sender})) {}

  void settle() {
    io_.restart();
    io_.poll();
  }

  asio::io_context io_;
  HostLoopChannel channel_;
  TaskScopePtr scope_;
  FakeHostAccess host_;
};

BasicTask<int> latest_window_call() {
  return host_call<int>(
      [](HostAccess& host) { return static_cast<int>(host.latest_window().value_or(0)); });
}

TEST_F(HostCalls, WithoutAHostTheCallEndsWithoutAValue) {
  auto out = std::make_shared<Collected>();
  asio::co_spawn(io_, run_collecting(latest_window_call(), out, nullptr), asio::detached);
  settle();
  EXPECT_TRUE(out->ended);
  EXPECT_TRUE(out->items.empty());
}

TEST_F(HostCalls, TheLoopRunsTheCallAndTheTaskYieldsItsResult) {
  host_.window = 42;
  auto out = std::make_shared<Collected>();
  asio::co_spawn(io_, run_collecting(latest_window_call(), out, scope_), asio::detached);
  settle();
  EXPECT_FALSE(out->ended) << "the call waits for the loop";
  auto message = channel_.receiver.try_receive();
  ASSERT_TRUE(message);
  std::get<HostCallMessage>(*message).job(host_);
  settle();
  EXPECT_EQ(out->items, std::vector<int>{42});
  EXPECT_TRUE(out->ended);
}

TEST_F(HostCalls, ACallTheLoopNeverRanEndsWithoutAValue) {
  auto out = std::make_shared<Collected>();
  asio::co_spawn(io_, run_collecting(latest_window_call(), out, scope_), asio::detached);
  settle();
  { HostLoopReceiver gone = std::move(channel_.receiver); }
  settle();
  EXPECT_TRUE(out->ended);
  EXPECT_TRUE(out->items.empty());
}

struct Lifetime {
  bool frame_gone = false;
  int events_made = 0;
};

// Yields Tick, then waits for `gate` and yields another; marks when its frame
// is destroyed.
asio::awaitable<void> two_ticks(std::shared_ptr<Lifetime> life, std::shared_ptr<WakeSignal> gate,
                                Emit<AppEvent> emit) {
  struct Mark {
    Lifetime& life;
    ~Mark() { life.frame_gone = true; }
  } mark{*life};
  ++life->events_made;
  co_await emit(Tick{});
  co_await gate->wait();
  ++life->events_made;
  co_await emit(Tick{});
  co_await gate->wait();
}

TEST_F(HostCalls, EventsOfOneTaskArriveInOrderAndStopWhenTheLoopIsGone) {
  auto life = std::make_shared<Lifetime>();
  auto gate = std::make_shared<WakeSignal>();
  const TaskRunner runner{io_.get_executor(), channel_.sender};
  run_task(runner, Task([life, gate](TaskScopePtr, Emit<AppEvent> emit) {
             return two_ticks(life, gate, emit);
           }));
  settle();
  ASSERT_TRUE(channel_.receiver.try_receive());
  EXPECT_FALSE(channel_.receiver.try_receive());
  { HostLoopReceiver gone = std::move(channel_.receiver); }
  gate->raise();
  settle();
  EXPECT_EQ(life->events_made, 2);
  EXPECT_TRUE(life->frame_gone) << "the undelivered event stops the task";
}

asio::awaitable<void> receive_into(HostLoopReceiver& receiver, std::optional<bool>& got_message) {
  got_message = (co_await receiver.receive()).has_value();
}

TEST_F(HostCalls, TheReceiverEndsOnceEverySenderIsGone) {
  auto channel = make_host_loop_channel();
  {
    HostLoopSender sender = std::move(channel.sender);
    EXPECT_TRUE(sender.send(HostEventMessage{Tick{}}));
  }
  EXPECT_FALSE(channel.receiver.finished()) << "a message is still queued";
  EXPECT_TRUE(channel.receiver.try_receive());
  EXPECT_TRUE(channel.receiver.finished());
  std::optional<bool> got_message;
  asio::co_spawn(io_, receive_into(channel.receiver, got_message), asio::detached);
  settle();
  EXPECT_EQ(got_message, false);
}

}  // namespace
}  // namespace vantrell::desktop::test
