#pragma once

// Which proxy chain carried a download: the record starts empty and a probe
// task fills it from the running core's connection list, so that progress
// reports can name the route. The download never waits for the probe.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "client-core/controller/client.hpp"
#include "client-core/download/cancel.hpp"
#include "client-core/http/http_client.hpp"

namespace vantrell::core {

// A shared cell holding the route text; copies share it. Any thread.
class RouteRecord {
 public:
  RouteRecord();
  void set(std::string route);
  std::optional<std::string> get() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The record and its probe task: `finished` is raised (its sender goes) when
// the probe has ended.
struct RequestRoute {
  RouteRecord record;
  WatchedFlagReceiver finished;
};

// A record for the connection behind `response`; with controller access
// (the running core's controller) a probe task on `executor` fills it, else
// it stays empty.
RequestRoute record_request_route(const boost::asio::any_io_executor& executor,
                                  const http::HttpResponse& response,
                                  std::optional<controller::ControllerClient> controller);

// The route text, or none while the record is empty; a chain that is
// "DIRECT" or ends with " → DIRECT" reads "DIRECT".
std::optional<std::string> describe_request_route(const RouteRecord& record);

// The probe: up to five times, 500 ms apart, asks the controller for its
// connections (each query limited to 500 ms), finds the connection whose
// source is the download's local address and port, and stores its chain in
// the record: the outermost group first, the node last, joined by " → ".
// Stops at the first match; leaves the record empty when none is found.
boost::asio::awaitable<void> probe_request_route(RouteRecord record,
                                                 http::ConnectionFacts connection,
                                                 controller::ControllerClient controller,
                                                 WatchedFlagSender done);

}  // namespace vantrell::core
