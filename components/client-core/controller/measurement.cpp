#include "client-core/controller/measurement.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace vantrell::core::controller {

namespace asio = boost::asio;

namespace {

using NameSet = std::set<SharedText, std::less<>>;

bool is_special_type(std::string_view type, bool include_direct) {
  return type == "Pass" || type == "Compatible" || type == "Reject" ||
         (!include_direct && type == "Direct");
}

bool is_special_entry(const ProxyMap& proxies, std::string_view name, bool include_direct) {
  auto it = proxies.find(name);
  return it != proxies.end() && is_special_type(it->second.type.view(), include_direct);
}

// --- one probe ---------------------------------------------------------------

MeasurementCode code_for_status(unsigned status) {
  switch (status) {
    case 400:
    case 422:
      return MeasurementCode::invalid_probe;
    case 401:
    case 403:
      return MeasurementCode::controller_authentication;
    case 404:
      return MeasurementCode::missing_node;
    case 503:
      return MeasurementCode::node_failed;
    case 504:
      return MeasurementCode::node_timeout;
    default:
      return MeasurementCode::controller_http;
  }
}

std::unexpected<Error> probe_failure(MeasurementCode code, unsigned status) {
  return std::unexpected(measurement_error({code, static_cast<std::uint16_t>(status)}));
}

// --- the batch -----------------------------------------------------------------

struct ProbeOutcome {
  std::size_t index = 0;
  Result<std::uint32_t> result;
};

// The probes of one batch. They run on a strand of their own, where they
// hand in their outcomes and where they are told to stop; the outcome
// channel holds room for every probe that can be in flight, so handing in
// never waits.
struct BatchProbes {
  BatchProbes(const asio::any_io_executor& executor, std::size_t count)
      : strand(asio::make_strand(executor)),
        outcomes(executor, MEASUREMENT_CONCURRENCY),
        signals(count),
        ended(count, 0) {}
  asio::strand<asio::any_io_executor> strand;
  asio::experimental::concurrent_channel<void(boost::system::error_code, ProbeOutcome)> outcomes;
  // The stop signal of each probe, made when it starts and kept until the
  // batch is gone.
  std::vector<std::unique_ptr<asio::cancellation_signal>> signals;
  std::vector<char> ended;  // on the strand only
};

struct HandIn {
  std::shared_ptr<BatchProbes> probes;
  std::size_t index = 0;
  void operator()(std::exception_ptr failure, Result<std::uint32_t> result) const {
    probes->ended[index] = 1;
    // A probe ends by an exception only when it was told to stop; its
    // outcome is then not counted.
    if (failure) result = std::unexpected(Error("测速请求已中止"));
    probes->outcomes.try_send(boost::system::error_code{}, ProbeOutcome{index, std::move(result)});
  }
};

struct StopProbes {
  std::shared_ptr<BatchProbes> probes;
  std::vector<std::size_t> indices;
  void operator()() const {
    for (std::size_t index : indices)
      if (!probes->ended[index]) probes->signals[index]->emit(asio::cancellation_type::terminal);
  }
};

// A run's body with cancellation turned into the cancelled error: the
// awaiting coroutine's cancellation ends the next wait of the body with an
// exception.
template <class T>
Task<Result<T>> cancellable(Task<Result<T>> body) {
  try {
    co_return co_await std::move(body);
  } catch (const boost::system::system_error& e) {
    if (e.code() != asio::error::operation_aborted) throw;
  }
  co_return std::unexpected(measurement_cancelled_error());
}

// Finishes the run's record, except for a cancelled run, which leaves none.
template <class T>
Result<T> end_run(const ControllerClient& client, MeasurementRun& run, Result<T> outcome) {
  if (!outcome && is_measurement_cancelled(outcome.error())) return outcome;
  return finish_measurement(client, run, std::move(outcome));
}

// --- providers -----------------------------------------------------------------

// The step "query_providers": which provider holds each of `names`.
Task<Result<std::shared_ptr<const NodeProviders>>> locate_providers(
    ControllerClient client, NameSet names, MeasurementDiagnostic& diagnostic) {
  auto providers = std::make_shared<NodeProviders>();
  if (names.empty()) co_return providers;
  set_measurement_phase(diagnostic, "query_providers");
  Result<ControllerUrl> url = controller_url(client, {"providers", "proxies"});
  if (!url) co_return std::unexpected(std::move(url.error()));
  Result<ControllerResponse> response = co_await send_get(client, std::move(*url));
  if (!response) co_return std::unexpected(std::move(response.error()));
  Result<ControllerResponse> checked = check_status(std::move(*response));
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  detail::DecodeReply<Sources> decode;
  Result<Sources> sources =
      co_await read_controller_body<Sources>(client, std::move(*checked), decode);
  if (!sources) co_return std::unexpected(std::move(sources.error()));
  for (const auto& [provider, source] : sources->providers) {
    for (const SourceNode& node : source.proxies) {
      if (!names.contains(std::string_view(node.name))) continue;
      if (!providers->emplace(node.name, provider).second)
        co_return std::unexpected(Error("代理集合包含同名节点，无法确定测速目标"));
    }
  }
  co_return providers;
}

NameSet unknown_names(const ProxyMap& proxies, const NameSet& names) {
  NameSet out;
  for (const SharedText& name : names)
    if (!proxies.contains(name.view())) out.insert(name);
  return out;
}

// --- expansion -----------------------------------------------------------------

struct Expansion {
  NameSet visited;
  std::vector<SharedText> automatic;  // inner groups before the groups holding them
};

Expansion expand(const ProxyMap& proxies, const std::vector<SharedText>& names) {
  enum class Step { expand, check };
  Expansion out;
  std::vector<std::pair<SharedText, Step>> stack;
  for (const SharedText& name : names)
    stack.emplace_back(name, Step::expand);
  while (!stack.empty()) {
    auto [name, step] = std::move(stack.back());
    stack.pop_back();
    auto entry = proxies.find(name.view());
    if (step == Step::check) {
      if (entry != proxies.end() && is_automatic_group(entry->second))
        out.automatic.push_back(name);
      continue;
    }
    if (!out.visited.insert(name).second) continue;
    stack.emplace_back(name, Step::check);
    if (entry == proxies.end()) continue;
    const std::vector<SharedText>& members = entry->second.all;
    for (auto member = members.rbegin(); member != members.rend(); ++member) {
      if (!out.visited.contains(member->view())) stack.emplace_back(*member, Step::expand);
    }
  }
  return out;
}

// One automatic group: its members with the group's own probe, the fixed
// choice cleared, and the group's delay from the member the core selects.
Task<Result<void>> measure_automatic_group(ControllerClient client, const ProxyMap& proxies,
                                           SharedText group, bool include_direct,
                                           std::shared_ptr<const NodeProviders> providers,
                                           MeasurementDiagnostic& diagnostic, DelayMap& result) {
  const Proxy& entry = proxies.find(group.view())->second;
  ProbeSpec spec{entry.test_url.empty() ? std::string(DEFAULT_PROBE_ADDRESS) : entry.test_url.str(),
                 entry.expected_status.str()};
  std::vector<SharedText> members;
  for (const SharedText& member : entry.all)
    if (!is_special_entry(proxies, member.view(), include_direct)) members.push_back(member);
  Result<DelayMap> delays = co_await measure_batch(client, std::move(members), std::move(spec),
                                                   std::move(providers), diagnostic);
  if (!delays) co_return std::unexpected(std::move(delays.error()));
  set_measurement_phase(diagnostic, "reset_automatic_group");
  Result<void> reset = co_await reset_automatic_group(client, group.str());
  if (!reset) co_return reset;
  set_measurement_phase(diagnostic, "read_automatic_selection");
  Result<Proxy> fresh = co_await get_proxy(client, group.str());
  if (!fresh) co_return std::unexpected(std::move(fresh.error()));
  std::uint32_t group_delay = 0;
  if (auto chosen = delays->find(fresh->now.view()); chosen != delays->end())
    group_delay = chosen->second;
  for (auto& [name, delay] : *delays)
    result.insert_or_assign(name, delay);
  result.insert_or_assign(group.str(), group_delay);
  co_return Result<void>{};
}

Task<Result<DelayMap>> measure_delay_body(ControllerClient client, std::string name,
                                          MeasurementDiagnostic& diagnostic) {
  Result<ControllerUrl> url = controller_url(client, {"proxies", name});
  if (!url) co_return std::unexpected(std::move(url.error()));
  Result<ControllerResponse> response = co_await send_get(client, std::move(*url));
  if (!response) co_return std::unexpected(std::move(response.error()));
  if (response->status() != 404) {
    Result<ControllerResponse> checked = check_status(std::move(*response));
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    detail::DecodeReply<Proxy> decode;
    Result<Proxy> proxy = co_await read_controller_body<Proxy>(client, std::move(*checked), decode);
    if (!proxy) co_return std::unexpected(std::move(proxy.error()));
    if (is_automatic_group(*proxy)) co_return co_await group_nodes(client, name, diagnostic);
  }
  set_measurement_phase(diagnostic, "measure");
  ProbeSpec spec{std::string(DEFAULT_PROBE_ADDRESS), ""};
  auto no_providers = std::make_shared<const NodeProviders>();
  Result<std::uint32_t> probed =
      co_await measure_target(client, name, std::move(spec), std::move(no_providers));
  Result<std::uint32_t> counted = record_probe_result(diagnostic, probed, DEFAULT_PROBE_ADDRESS);
  if (!counted) co_return std::unexpected(std::move(counted.error()));
  DelayMap result;
  result.emplace(std::move(name), *counted);
  co_return result;
}

Task<Result<DelayMap>> measure_all_body(ControllerClient client,
                                        MeasurementDiagnostic& diagnostic) {
  Result<ProxiesDocument> document = co_await controller_get<ProxiesDocument>(client, "proxies");
  if (!document) co_return std::unexpected(std::move(document.error()));
  std::vector<SharedText> names = all_node_targets(document->proxies);
  co_return co_await measure_nodes(client, std::move(document->proxies), std::move(names), false,
                                   diagnostic);
}

Task<Result<bool>> confirm_body(ControllerClient client, MeasurementDiagnostic& diagnostic) {
  Result<ProxiesDocument> first = co_await controller_get<ProxiesDocument>(client, "proxies");
  if (!first) co_return std::unexpected(std::move(first.error()));
  std::vector<SharedText> targets = leaf_node_targets(first->proxies);
  if (targets.empty()) co_return false;
  NameSet target_set(targets.begin(), targets.end());
  Result<std::shared_ptr<const NodeProviders>> providers =
      co_await locate_providers(client, unknown_names(first->proxies, target_set), diagnostic);
  if (!providers) co_return std::unexpected(std::move(providers.error()));

  ProbeSpec connectivity{std::string(DEFAULT_PROBE_ADDRESS), "204"};
  Result<DelayMap> pass =
      co_await measure_batch(client, targets, std::move(connectivity), *providers, diagnostic);
  if (!pass) co_return std::unexpected(std::move(pass.error()));
  auto reachable = [](const DelayMap& delays) {
    return std::any_of(delays.begin(), delays.end(), [](const auto& d) { return d.second > 0; });
  };
  if (reachable(*pass)) co_return false;

  ProbeSpec trace{std::string(TRACE_PROBE_ADDRESS), "200"};
  Result<DelayMap> second =
      co_await measure_batch(client, targets, std::move(trace), *providers, diagnostic);
  if (!second) co_return std::unexpected(std::move(second.error()));

  set_measurement_phase(diagnostic, "verify_controller");
  Result<ProxiesDocument> fresh = co_await controller_get<ProxiesDocument>(client, "proxies");
  if (!fresh) co_return std::unexpected(std::move(fresh.error()));
  Result<JsonValue> configs = co_await controller_get<JsonValue>(client, "configs");
  if (!configs) co_return std::unexpected(std::move(configs.error()));

  co_return leaf_node_targets(fresh->proxies) == targets && second->size() == targets.size() &&
      !reachable(*second);
}

}  // namespace

Error measurement_cancelled_error() {
  return Error(kMeasurementCancelled).with_payload(MeasurementCancelled{});
}

bool is_measurement_cancelled(const Error& error) {
  return error.payload<MeasurementCancelled>() != nullptr;
}

bool is_automatic_group(const Proxy& proxy) {
  return (proxy.type == "URLTest" || proxy.type == "Fallback") && !proxy.all.empty();
}

std::vector<SharedText> filter_measurement_targets(std::vector<SharedText> requested,
                                                   const ProxyMap& proxies, bool include_direct,
                                                   const NameSet& covered) {
  std::erase_if(requested, [&](const SharedText& name) {
    auto entry = proxies.find(name.view());
    if (entry != proxies.end() && is_special_type(entry->second.type.view(), include_direct))
      return true;
    if (covered.contains(name.view())) return true;
    return entry != proxies.end() && is_automatic_group(entry->second);
  });
  return requested;
}

std::vector<SharedText> all_node_targets(const ProxyMap& proxies) {
  NameSet names;
  for (const auto& [name, entry] : proxies) {
    if (is_automatic_group(entry)) names.insert(name);
    for (const SharedText& member : entry.all) {
      auto found = proxies.find(member.view());
      if (found == proxies.end()) {
        names.insert(member);
        continue;
      }
      const Proxy& target = found->second;
      bool plain_or_automatic = target.all.empty() || is_automatic_group(target);
      if (plain_or_automatic && !is_special_type(target.type.view(), false)) names.insert(member);
    }
  }
  return {names.begin(), names.end()};
}

std::vector<SharedText> leaf_node_targets(const ProxyMap& proxies) {
  NameSet names;
  for (const auto& [name, entry] : proxies) {
    for (const SharedText& member : entry.all) {
      auto found = proxies.find(member.view());
      if (found == proxies.end() ||
          (found->second.all.empty() && !is_special_type(found->second.type.view(), false)))
        names.insert(member);
    }
  }
  return {names.begin(), names.end()};
}

Task<Result<std::uint32_t>> measure_one(ControllerResponse response) {
  unsigned status = response.status();
  if (status != 200) co_return probe_failure(code_for_status(status), status);
  std::string body(PROBE_REPLY_LIMIT + 1, '\0');
  std::size_t total = 0;
  for (;;) {
    Result<std::size_t> got = co_await response.read_some(body.data() + total, body.size() - total);
    if (!got) co_return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    total += *got;
    if (total > PROBE_REPLY_LIMIT)
      co_return probe_failure(MeasurementCode::controller_response, 200);
  }
  body.resize(total);
  Result<MeasuredDelay> delay = decode_reply<MeasuredDelay>(body);
  if (!delay) co_return probe_failure(MeasurementCode::controller_response, 200);
  co_return delay->delay;
}

Task<Result<std::uint32_t>> provider_healthcheck(ControllerClient client, std::string provider,
                                                 std::string node, ProbeSpec spec) {
  Result<ControllerResponse> response = co_await send_provider_healthcheck(
      client, std::move(provider), std::move(node), std::move(spec));
  if (!response) co_return std::unexpected(std::move(response.error()));
  co_return co_await measure_one(std::move(*response));
}

Task<Result<std::uint32_t>> measure_target(ControllerClient client, std::string node,
                                           ProbeSpec spec,
                                           std::shared_ptr<const NodeProviders> providers) {
  if (auto held = providers->find(node); held != providers->end())
    co_return co_await provider_healthcheck(client, held->second, node, std::move(spec));
  Result<ControllerResponse> response = co_await send_delay_probe(client, node, spec);
  if (!response) co_return std::unexpected(std::move(response.error()));
  if (response->status() != 404) co_return co_await measure_one(std::move(*response));
  *response = ControllerResponse();  // the 404's connection goes before the next request
  Result<std::optional<ProviderMatch>> match = co_await get_providers(client, node);
  if (!match) co_return std::unexpected(std::move(match.error()));
  if (!*match) co_return probe_failure(MeasurementCode::missing_node, 404);
  co_return co_await provider_healthcheck(client, (*match)->provider, node, std::move(spec));
}

Task<Result<DelayMap>> measure_batch(ControllerClient client, std::vector<SharedText> names,
                                     ProbeSpec spec, std::shared_ptr<const NodeProviders> providers,
                                     MeasurementDiagnostic& diagnostic) {
  set_measurement_phase(diagnostic, "measure");
  // The batch ends its probes itself when it is cancelled, so its waits
  // must not end it by an exception.
  const bool throw_if_cancelled = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);
  if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
    co_await asio::this_coro::throw_if_cancelled(throw_if_cancelled);
    co_return std::unexpected(measurement_cancelled_error());
  }
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto probes = std::make_shared<BatchProbes>(executor, names.size());
  std::set<std::size_t> in_flight;
  std::size_t next = 0;
  auto launch = [&] {
    probes->signals[next] = std::make_unique<asio::cancellation_signal>();
    in_flight.insert(next);
    asio::co_spawn(
        probes->strand, measure_target(client, names[next].str(), spec, providers),
        asio::bind_cancellation_slot(probes->signals[next]->slot(), HandIn{probes, next}));
    ++next;
  };
  while (next < names.size() && in_flight.size() < MEASUREMENT_CONCURRENCY)
    launch();

  DelayMap delays;
  std::size_t failed = 0;
  std::optional<Error> first_failure;
  bool cancelled = false;
  while (!in_flight.empty()) {
    auto [ec, outcome] =
        co_await probes->outcomes.async_receive(asio::as_tuple(asio::use_awaitable));
    if (!ec && !cancelled &&
        (co_await asio::this_coro::cancellation_state).cancelled() !=
            asio::cancellation_type::none) {
      // Cancelled between two waits: the outcome is kept for the drain.
      ec = asio::error::operation_aborted;
      in_flight.erase(outcome.index);
    }
    if (ec) {
      // The run is cancelled: every probe is told to stop, and the batch
      // returns only when the last one has ended.
      if (!cancelled) co_await asio::this_coro::reset_cancellation_state();
      cancelled = true;
      StopProbes stop{probes, std::vector<std::size_t>(in_flight.begin(), in_flight.end())};
      asio::dispatch(probes->strand, std::move(stop));
      continue;
    }
    in_flight.erase(outcome.index);
    if (cancelled) continue;
    Result<std::uint32_t> counted = record_probe_result(diagnostic, outcome.result, spec.address);
    if (counted) {
      delays.insert_or_assign(names[outcome.index].str(), *counted);
    } else {
      ++failed;
      if (!first_failure) first_failure = std::move(counted.error());
    }
    if (next < names.size()) launch();
  }
  co_await asio::this_coro::throw_if_cancelled(throw_if_cancelled);
  if (cancelled) co_return std::unexpected(measurement_cancelled_error());
  if (failed > 0)
    co_return std::unexpected(
        first_failure->context(fmt::format("{} 项测速请求未完成，未判定节点失联", failed)));
  co_return delays;
}

Task<Result<DelayMap>> measure_nodes(ControllerClient client, ProxyMap proxies,
                                     std::vector<SharedText> names, bool include_direct,
                                     MeasurementDiagnostic& diagnostic) {
  Expansion expansion = expand(proxies, names);
  Result<std::shared_ptr<const NodeProviders>> providers =
      co_await locate_providers(client, unknown_names(proxies, expansion.visited), diagnostic);
  if (!providers) co_return std::unexpected(std::move(providers.error()));

  NameSet covered;
  for (const SharedText& group : expansion.automatic)
    for (const SharedText& member : proxies.find(group.view())->second.all)
      covered.insert(member);
  std::vector<SharedText> plain =
      filter_measurement_targets(std::move(names), proxies, include_direct, covered);

  DelayMap result;
  for (const SharedText& group : expansion.automatic) {
    Result<void> measured = co_await measure_automatic_group(client, proxies, group, include_direct,
                                                             *providers, diagnostic, result);
    if (!measured) co_return std::unexpected(std::move(measured.error()));
  }
  ProbeSpec spec{std::string(DEFAULT_PROBE_ADDRESS), ""};
  Result<DelayMap> delays =
      co_await measure_batch(client, std::move(plain), std::move(spec), *providers, diagnostic);
  if (!delays) co_return std::unexpected(std::move(delays.error()));
  for (auto& [name, delay] : *delays)
    result.insert_or_assign(name, delay);
  co_return result;
}

Task<Result<DelayMap>> group_nodes(ControllerClient client, std::string group,
                                   MeasurementDiagnostic& diagnostic) {
  Result<ProxiesDocument> document = co_await controller_get<ProxiesDocument>(client, "proxies");
  if (!document) co_return std::unexpected(std::move(document.error()));
  Result<std::vector<std::string>> listed = group_test_names(*document, group);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  std::vector<SharedText> names(listed->begin(), listed->end());
  co_return co_await measure_nodes(client, std::move(document->proxies), std::move(names), true,
                                   diagnostic);
}

Task<Result<DelayMap>> measure_delay(ControllerClient client, std::string name) {
  MeasurementRun run = begin_measurement_run("node");
  Result<DelayMap> outcome =
      co_await cancellable(measure_delay_body(client, std::move(name), run.record));
  co_return end_run(client, run, std::move(outcome));
}

Task<Result<DelayMap>> measure_group(ControllerClient client, std::string group) {
  MeasurementRun run = begin_measurement_run("group");
  Result<DelayMap> outcome =
      co_await cancellable(group_nodes(client, std::move(group), run.record));
  co_return end_run(client, run, std::move(outcome));
}

Task<Result<DelayMap>> measure_all_nodes(ControllerClient client) {
  MeasurementRun run = begin_measurement_run("all");
  Result<DelayMap> outcome = co_await cancellable(measure_all_body(client, run.record));
  co_return end_run(client, run, std::move(outcome));
}

Task<Result<bool>> confirm_nodes_unreachable(ControllerClient client) {
  MeasurementRun run = begin_measurement_run("confirmation");
  Result<bool> outcome = co_await cancellable(confirm_body(client, run.record));
  co_return end_run(client, run, std::move(outcome));
}

}  // namespace vantrell::core::controller
