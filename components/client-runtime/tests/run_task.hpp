#pragma once

// Runs one coroutine of the runtime to its end on a test's io_context, with a
// generous guard so that a hang fails the test instead of blocking CTest.

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace vantrell::runtime::test {

template <class T>
T run_task(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  std::optional<T> out;
  std::exception_ptr failure;
  bool done = false;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) out.emplace(std::move(value));
    done = true;
  });
  io.restart();
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < guard)
    io.run_one_for(std::chrono::milliseconds(100));
  if (!done) throw std::runtime_error("the task did not end within 60 s");
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

inline void run_task(boost::asio::io_context& io, boost::asio::awaitable<void> task) {
  std::exception_ptr failure;
  bool done = false;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
    failure = e;
    done = true;
  });
  io.restart();
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < guard)
    io.run_one_for(std::chrono::milliseconds(100));
  if (!done) throw std::runtime_error("the task did not end within 60 s");
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vantrell::runtime::test
