#include "client-runtime/platform/route_probes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/codec/json.hpp"
#include "client-runtime/platform/host_text.hpp"
#include "client-runtime/process/child_process.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using core::JsonValue;

namespace {

// More than any route answer; one byte over the rule limit tells a policy
// dump that is too large.
constexpr std::size_t kOutputLimit = kPolicyResponseLimit + 1;

struct TimedOut {};
struct Unavailable {};
struct Failed {};
using IpOutcome = std::variant<TimedOut, Unavailable, Failed, std::string>;
// Kept whole through the race with the time limit.
struct Finished {
  IpOutcome outcome;
};

JsonValue unknown(std::string_view reason) {
  JsonValue::Object object;
  object.emplace("reason", JsonValue(reason));
  object.emplace("state", JsonValue("unknown"));
  return JsonValue(std::move(object));
}

std::optional<fs::path> find_ip(const IpCommand& ip) {
  if (!ip.program.empty()) return ip.program;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    fs::path dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    fs::path candidate = dir / "ip";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Reads a pipe to its end, keeping at most kOutputLimit bytes; none when the
// read fails.
asio::awaitable<std::optional<std::string>> drain(asio::posix::stream_descriptor pipe) {
  std::string kept;
  std::array<char, 4096> scratch;
  for (;;) {
    auto [ec, n] =
        co_await pipe.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
    if (n > 0 && kept.size() < kOutputLimit)
      kept.append(scratch.data(), std::min(n, kOutputLimit - kept.size()));
    if (ec == asio::error::eof) co_return kept;
    if (ec) co_return std::nullopt;
  }
}

asio::awaitable<Finished> finish(ChildProcess& child, asio::posix::stream_descriptor out,
                                 asio::posix::stream_descriptor err) {
  using namespace asio::experimental::awaitable_operators;
  auto [status, output, ignored] =
      co_await (child.wait() && drain(std::move(out)) && drain(std::move(err)));
  (void)ignored;
  if (!status || !output) co_return Finished{Unavailable{}};
  if (!status->success()) co_return Finished{Failed{}};
  co_return Finished{std::move(*output)};
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<IpOutcome> run_ip(IpCommand ip, std::vector<std::string> args) {
  std::optional<fs::path> program = find_ip(ip);
  if (!program) co_return Unavailable{};
  SpawnOptions options;
  options.program = *program;
  options.args = std::move(args);
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  auto child = ChildProcess::spawn(co_await asio::this_coro::executor, options);
  if (!child) co_return Unavailable{};
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  if (!out || !err) co_return Unavailable{};

  using namespace asio::experimental::awaitable_operators;
  std::variant<Finished, std::monostate> result =
      co_await (finish(*child, std::move(*out), std::move(*err)) || sleep_for(ip.limit));
  // A child still running when the limit ends is killed as its handle goes.
  if (result.index() == 1) co_return TimedOut{};
  co_return std::move(std::get<0>(result).outcome);
}

asio::awaitable<JsonValue> route_query(IpCommand ip, std::vector<std::string> args,
                                       std::string_view failure) {
  IpOutcome outcome = co_await run_ip(ip, std::move(args));
  if (std::holds_alternative<TimedOut>(outcome)) co_return unknown("route_query_timeout");
  if (std::holds_alternative<Unavailable>(outcome)) co_return unknown("ip_command_unavailable");
  if (std::holds_alternative<Failed>(outcome)) co_return unknown(failure);
  co_return parse_route_response(std::get<std::string>(outcome), ip.net_dir);
}

std::string_view interface_kind(const fs::path& net_dir, const std::string& name) {
  struct stat info {};
  const fs::path dir = net_dir / name;
  if (::stat((dir / "tun_flags").c_str(), &info) == 0) return "tun";
  if (errno == ENOENT && ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "other";
  return "unknown";
}

constexpr std::string_view kKeptRuleMembers[] = {
    "priority", "table",   "action", "goto",  "not", "uidrange", "fwmark",
    "fwmask",   "ipproto", "sport",  "dport", "iif", "oif",      "suppress_prefixlen"};

}  // namespace

JsonValue parse_route_response(std::string_view output, const fs::path& net_dir) {
  auto parsed = core::parse_json_value(output);
  if (!parsed) return unknown("invalid_route_response");
  if (!parsed->is_array() || parsed->as_array().empty()) return unknown("interface_unavailable");
  const JsonValue* dev = parsed->as_array().front().find("dev");
  if (!dev || !dev->is_string() || !is_interface_name(dev->as_string()))
    return unknown("interface_unavailable");
  JsonValue::Object object;
  object.emplace("interface", JsonValue(dev->as_string()));
  object.emplace("kind", JsonValue(interface_kind(net_dir, dev->as_string())));
  object.emplace("state", JsonValue("observed"));
  return JsonValue(std::move(object));
}

JsonValue parse_policy_response(std::string_view output) {
  if (output.size() > kPolicyResponseLimit) return unknown("policy_response_too_large");
  auto parsed = core::parse_json_value(output);
  if (!parsed || !parsed->is_array()) return unknown("invalid_policy_response");
  const JsonValue::Array& printed = parsed->as_array();
  for (const JsonValue& rule : printed)
    if (!rule.is_object()) return unknown("invalid_policy_response");
  JsonValue::Array rules;
  for (std::size_t i = 0; i < printed.size() && i < kPolicyRuleLimit; ++i) {
    JsonValue::Object kept;
    for (std::string_view member : kKeptRuleMembers) {
      if (const JsonValue* value = printed[i].find(member)) kept.emplace(member, *value);
    }
    rules.emplace_back(std::move(kept));
  }
  JsonValue::Object object;
  object.emplace("rules", JsonValue(std::move(rules)));
  object.emplace("state", JsonValue(printed.size() <= kPolicyRuleLimit ? "observed" : "partial"));
  object.emplace("total", JsonValue(static_cast<std::uint64_t>(printed.size())));
  return JsonValue(std::move(object));
}

asio::awaitable<JsonValue> ip_route_get(IpCommand ip, std::string family, std::string destination) {
  std::vector<std::string> args{"-j", family, "route", "get", destination};
  co_return co_await route_query(std::move(ip), std::move(args), "route_unavailable");
}

asio::awaitable<JsonValue> ip_route_get_tcp(IpCommand ip, std::string family,
                                            std::string destination, std::uint32_t uid) {
  std::vector<std::string> args{
      "-j",      family, "route", "get", destination, "uid", std::to_string(uid),
      "ipproto", "tcp",  "dport", "443"};
  co_return co_await route_query(std::move(ip), std::move(args), "tcp_route_unavailable");
}

asio::awaitable<JsonValue> ip_route_get_for_uid(IpCommand ip, std::uint32_t uid) {
  using namespace asio::experimental::awaitable_operators;
  auto [v4, v6] = co_await (ip_route_get_tcp(ip, "-4", std::string(kIpv4ProbeDestination), uid) &&
                            ip_route_get_tcp(ip, "-6", std::string(kIpv6ProbeDestination), uid));
  JsonValue::Object sample;
  sample.emplace("destination_port", JsonValue(443));
  sample.emplace("ipv4", std::move(v4));
  sample.emplace("ipv6", std::move(v6));
  sample.emplace("protocol", JsonValue("tcp"));
  sample.emplace("uid", JsonValue(static_cast<std::uint64_t>(uid)));
  co_return JsonValue(std::move(sample));
}

asio::awaitable<JsonValue> ip_rule_show(IpCommand ip, std::string family) {
  std::vector<std::string> args{"-j", family, "rule", "show"};
  IpOutcome outcome = co_await run_ip(ip, std::move(args));
  if (std::holds_alternative<TimedOut>(outcome)) co_return unknown("policy_query_timeout");
  if (std::holds_alternative<Unavailable>(outcome)) co_return unknown("ip_command_unavailable");
  if (std::holds_alternative<Failed>(outcome)) co_return unknown("policy_unavailable");
  co_return parse_policy_response(std::get<std::string>(outcome));
}

asio::awaitable<RouteProbes> join_route_probes(IpCommand ip, std::uint32_t uid) {
  using namespace asio::experimental::awaitable_operators;
  auto [v4, v6, sample] = co_await (ip_route_get(ip, "-4", std::string(kIpv4ProbeDestination)) &&
                                    ip_route_get(ip, "-6", std::string(kIpv6ProbeDestination)) &&
                                    ip_route_get_for_uid(ip, uid));
  co_return RouteProbes{std::move(v4), std::move(v6), std::move(sample)};
}

asio::awaitable<PolicyProbes> join_policy_probes(IpCommand ip, std::optional<std::uint32_t> uid) {
  using namespace asio::experimental::awaitable_operators;
  if (!uid) {
    auto [v4, v6] = co_await (ip_rule_show(ip, "-4") && ip_rule_show(ip, "-6"));
    co_return PolicyProbes{std::move(v4), std::move(v6), std::nullopt};
  }
  auto [v4, v6, sample] =
      co_await (ip_rule_show(ip, "-4") && ip_rule_show(ip, "-6") && ip_route_get_for_uid(ip, *uid));
  co_return PolicyProbes{std::move(v4), std::move(v6), std::move(sample)};
}

}  // namespace vantrell::runtime
