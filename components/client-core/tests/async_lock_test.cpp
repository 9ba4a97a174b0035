// The wake-up and the lock that coroutines await: arrival order, waiters
// that are cancelled or dropped, and raises that outlive their waiter.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "client-core/async/async_lock.hpp"
#include "client-core/async/wake_signal.hpp"

namespace vantrell::core {
namespace {

namespace asio = boost::asio;

asio::awaitable<void> take_lock(AsyncLock& lock, std::vector<std::string>& order,
                                std::string name) {
  co_await lock.lock();
  order.push_back(std::move(name));
}

class AsyncLockTest : public ::testing::Test {
 protected:
  // Starts a waiter that the returned signal can cancel.
  std::unique_ptr<asio::cancellation_signal> waiter(std::string name) {
    auto cancel = std::make_unique<asio::cancellation_signal>();
    asio::co_spawn(io_, take_lock(lock_, order_, std::move(name)),
                   asio::bind_cancellation_slot(cancel->slot(), asio::detached));
    settle();
    return cancel;
  }

  void settle() {
    io_.restart();
    io_.poll();
  }

  asio::io_context io_;
  AsyncLock lock_;
  std::vector<std::string> order_;
};

TEST_F(AsyncLockTest, WaitersTakeTheLockInArrivalOrder) {
  ASSERT_TRUE(lock_.try_lock());
  EXPECT_FALSE(lock_.try_lock());
  auto b = waiter("b");
  auto c = waiter("c");
  EXPECT_TRUE(order_.empty());
  lock_.unlock();
  settle();
  EXPECT_EQ(order_, std::vector<std::string>{"b"});
  lock_.unlock();
  settle();
  EXPECT_EQ(order_, (std::vector<std::string>{"b", "c"}));
  lock_.unlock();
  EXPECT_TRUE(lock_.try_lock());
}

TEST_F(AsyncLockTest, ACancelledWaiterLeavesWithoutTakingTheLockAlong) {
  ASSERT_TRUE(lock_.try_lock());
  auto b = waiter("b");
  auto c = waiter("c");
  b->emit(asio::cancellation_type::terminal);
  settle();
  lock_.unlock();
  settle();
  EXPECT_EQ(order_, std::vector<std::string>{"c"});
  lock_.unlock();
  EXPECT_TRUE(lock_.try_lock()) << "the lock is free again";
}

TEST_F(AsyncLockTest, AWaiterCancelledAfterTheHandOverPassesTheLockOn) {
  ASSERT_TRUE(lock_.try_lock());
  auto b = waiter("b");
  // The cancellation reaches the waiter's wait (one handler) before the lock
  // is handed to it, and its end comes after.
  b->emit(asio::cancellation_type::terminal);
  io_.restart();
  io_.poll_one();
  lock_.unlock();
  settle();
  EXPECT_TRUE(order_.empty());
  EXPECT_TRUE(lock_.try_lock()) << "the lock was not lost with the waiter";
}

TEST_F(AsyncLockTest, AWaiterDroppedWithItsRuntimeLeavesTheQueue) {
  ASSERT_TRUE(lock_.try_lock());
  {
    asio::io_context gone;
    asio::co_spawn(gone, take_lock(lock_, order_, "gone"), asio::detached);
    gone.poll();
  }
  lock_.unlock();
  EXPECT_TRUE(lock_.try_lock()) << "the lock was not handed to a waiter that is gone";
  EXPECT_TRUE(order_.empty());
}

asio::awaitable<void> wait_then_mark(std::shared_ptr<WakeSignal> signal, int mark,
                                     std::vector<int>& marks) {
  co_await signal->wait();
  marks.push_back(mark);
}

TEST(WakeSignalTest, ARaiseBeforeTheWaitIsKeptOnce) {
  auto signal = std::make_shared<WakeSignal>();
  std::vector<int> marks;
  signal->raise();
  signal->raise();
  asio::io_context io;
  asio::co_spawn(io, wait_then_mark(signal, 1, marks), asio::detached);
  asio::co_spawn(io, wait_then_mark(signal, 2, marks), asio::detached);
  io.poll();
  EXPECT_EQ(marks, std::vector<int>{1}) << "two raises while nobody waited count as one";
}

TEST(WakeSignalTest, ARaiseAfterTheWaitersRuntimeIsGoneIsKeptForTheNextWait) {
  auto signal = std::make_shared<WakeSignal>();
  std::vector<int> marks;
  {
    asio::io_context gone;
    asio::co_spawn(gone, wait_then_mark(signal, 1, marks), asio::detached);
    gone.poll();
  }
  signal->raise();
  asio::io_context io;
  asio::co_spawn(io, wait_then_mark(signal, 2, marks), asio::detached);
  io.poll();
  EXPECT_EQ(marks, std::vector<int>{2});
}

}  // namespace
}  // namespace vantrell::core
