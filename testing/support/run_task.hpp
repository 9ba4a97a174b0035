#pragma once

// Runs one coroutine to its end on a test's io_context, optionally beside a
// script (a second coroutine that drives the exchange and returns false when
// it cannot get through), with a guard so that a hang fails the test instead
// of blocking CTest. Afterwards the work the task left queued is done.

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "stand_in.hpp"

namespace vantrell::testing {

namespace detail {

inline boost::asio::awaitable<std::monostate> as_value(boost::asio::awaitable<void> task) {
  co_await std::move(task);
  co_return std::monostate{};
}

}  // namespace detail

template <class T>
T run_task(boost::asio::io_context& io, boost::asio::awaitable<T> task,
           std::optional<boost::asio::awaitable<bool>> script = std::nullopt) {
  std::optional<T> out;
  std::exception_ptr failure;
  bool done = false;
  bool script_failed = false;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) out.emplace(std::move(value));
    done = true;
  });
  if (script) {
    boost::asio::co_spawn(io, std::move(*script), [&](std::exception_ptr e, bool ok) {
      if (e || !ok) script_failed = true;
    });
  }
  io.restart();
  // Twice the patience of any single wait inside the task.
  const auto guard = std::chrono::steady_clock::now() + 2 * kPatience;
  while (!done && !script_failed && std::chrono::steady_clock::now() < guard)
    io.run_one_for(std::chrono::milliseconds(100));
  if (!done) {
    io.stop();
    throw std::runtime_error(script_failed ? "the test script did not get through"
                                           : "the task did not end in time");
  }
  io.restart();
  io.poll();
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

inline void run_task(boost::asio::io_context& io, boost::asio::awaitable<void> task,
                     std::optional<boost::asio::awaitable<bool>> script = std::nullopt) {
  run_task(io, detail::as_value(std::move(task)), std::move(script));
}

}  // namespace vantrell::testing
