#pragma once

// The stand-in's network side: the controller (HTTP, bearer secret) and the
// proxy ports (mixed port and configured listeners), which forward to
// loopback addresses only.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state.hpp"

namespace stand_in {

// Completions as (error, result...) tuples instead of exceptions.
inline constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

// Accepts controller connections until the acceptor closes.
boost::asio::awaitable<void> serve_controller(boost::asio::ip::tcp::acceptor acceptor,
                                              CoreState* state);

// Opens the mixed port and the listeners of the configuration in force and
// keeps them in step with it.
class ProxyPorts {
 public:
  ProxyPorts(const boost::asio::any_io_executor& executor, CoreState* state)
      : executor_(executor), state_(state) {}
  // Opens or reopens every proxy port; returns an error text on failure.
  std::optional<std::string> open();

 private:
  struct Port {
    std::uint16_t port = 0;
    std::string name;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
  };
  boost::asio::any_io_executor executor_;
  CoreState* state_;
  std::vector<Port> ports_;
};

}  // namespace stand_in
