#pragma once

// Running the outside HTTP client and the downloads in tests: one
// io_context per test, a task run to its end (optionally beside a script
// that moves a manual clock and opens the fixture's gates), the test root
// handed to the client explicitly, and small readers of whole responses.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include "client-core/http/http_client.hpp"
#include "run_task.hpp"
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

// Runs `task` on `io` to its end, beside an optional script that drives the
// exchange (testing/support/run_task.hpp).
using vantrell::testing::run_task;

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
