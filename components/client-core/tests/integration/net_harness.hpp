#pragma once

// Running the outside HTTP client and the downloads in tests: one
// io_context per test, a task run to its end (optionally beside a script
// that moves a manual clock and opens the fixture's gates), the test root
// handed to the client explicitly, and small readers of whole responses.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "client-core/http/http_client.hpp"
#include "test_pki.hpp"

namespace vantrell::core::test_net {

namespace asio = boost::asio;

// Trusts the test authority besides the compiled-in roots.
inline http::TrustedRoots test_roots(bool platform_store = false) {
  return http::TrustedRoots{platform_store, vantrell::testing::TestPki::instance().ca_pem()};
}

inline http::HttpRequest get(std::string url) {
  http::HttpRequest request;
  request.url = std::move(url);
  return request;
}

// Runs `task` on `io` to its end; `script`, when given, runs beside it and
// ends the run early (failing the test) when it returns false. Afterwards
// the work the task left queued (transfers being released) is done.
template <class T>
T run(asio::io_context& io, asio::awaitable<T> task,
      std::optional<asio::awaitable<bool>> script = std::nullopt) {
  std::optional<T> out;
  std::exception_ptr failure;
  bool done = false;
  bool script_failed = false;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) out.emplace(std::move(value));
    done = true;
  });
  if (script) {
    asio::co_spawn(io, std::move(*script), [&](std::exception_ptr e, bool ok) {
      if (e || !ok) script_failed = true;
    });
  }
  io.restart();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && !script_failed && std::chrono::steady_clock::now() < limit) {
    io.run_one_for(std::chrono::milliseconds(100));
  }
  if (!done) {
    io.stop();
    throw std::runtime_error(script_failed ? "the test script did not get through"
                                           : "the task did not end within 60 s");
  }
  io.restart();
  io.poll();
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

struct Fetched {
  unsigned status = 0;
  std::string url;
  std::vector<http::HttpHeader> headers;
  std::optional<std::uint64_t> length;
  http::ConnectionFacts connection;
  std::string body;
};

// Sends `request` and reads the whole body.
asio::awaitable<Result<Fetched>> fetch(http::HttpClient client, http::HttpRequest request);

}  // namespace vantrell::core::test_net
