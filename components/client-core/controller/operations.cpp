#include "client-core/controller/operations.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "client-core/codec/json.hpp"

namespace vantrell::core::controller {

namespace {

// A write: one plain send, the status check, the body dropped unread.
Task<Result<void>> send_write(ControllerClient client, Method method, Result<ControllerUrl> url,
                              std::optional<std::string> json_body) {
  if (!url) co_return std::unexpected(std::move(url.error()));
  ControllerRequest request = controller_request(client, method, std::move(*url));
  request.json_body = std::move(json_body);
  Result<ControllerResponse> response = co_await send_plain(std::move(client), std::move(request));
  if (!response) co_return std::unexpected(std::move(response.error()));
  Result<ControllerResponse> checked = check_status(std::move(*response));
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  co_return Result<void>{};
}

std::string compact_object(std::string_view key, std::string value) {
  JsonValue::Object object;
  object.emplace(std::string(key), JsonValue(std::move(value)));
  // A JsonValue of strings always encodes.
  return encode_json(JsonValue(std::move(object))).value_or("{}");
}

Task<Result<ControllerResponse>> send_probe(ControllerClient client, Result<ControllerUrl> url,
                                            ProbeSpec spec) {
  if (!url) co_return std::unexpected(std::move(url.error()));
  url->append_query_pair("url", spec.address);
  url->append_query_pair("timeout", std::to_string(PROBE_TIMEOUT_MS));
  url->append_query_pair("expected", spec.expected);
  ControllerRequest request = controller_request(client, Method::get, std::move(*url));
  co_return co_await send_plain(std::move(client), std::move(request));
}

bool is_fake_address(const IpAddress& address) {
  const auto& b = address.bytes;
  if (!address.v6) return b[0] == 198 && (b[1] & 0xFE) == 18;
  static constexpr std::array<std::uint8_t, 8> kFakePrefix{0xfd, 0xfe, 0xdc, 0xba,
                                                           0x98, 0x76, 0x00, 0x00};
  return std::equal(kFakePrefix.begin(), kFakePrefix.end(), b.begin());
}

bool is_all_zero(const IpAddress& address) {
  std::size_t length = address.v6 ? 16 : 4;
  return std::all_of(address.bytes.begin(), address.bytes.begin() + length,
                     [](std::uint8_t x) { return x == 0; });
}

}  // namespace

Task<Result<Proxy>> get_proxy(ControllerClient client, std::string name) {
  Result<ControllerUrl> url = controller_url(client, {"proxies", name});
  if (!url) co_return std::unexpected(std::move(url.error()));
  co_return co_await get_decoded<Proxy>(std::move(client), std::move(*url));
}

Result<std::optional<ProviderMatch>> find_provider(const Providers& providers,
                                                   std::string_view node) {
  std::optional<ProviderMatch> found;
  for (const auto& [provider, entry] : providers.providers) {
    for (const Node& candidate : entry.proxies) {
      if (candidate.name != node) continue;
      if (found) return fail("代理集合中存在同名节点，请改名后再开启 Claude 保护");
      found = ProviderMatch{provider, candidate};
    }
  }
  return found;
}

Task<Result<std::optional<ProviderMatch>>> get_providers(ControllerClient client,
                                                         std::string node) {
  Result<ControllerUrl> url = controller_url(client, {"providers", "proxies"});
  if (!url) co_return std::unexpected(std::move(url.error()));
  ControllerRequest request = controller_request(client, Method::get, std::move(*url));
  Result<ControllerResponse> response = co_await send_plain(client, std::move(request));
  if (!response) co_return std::unexpected(std::move(response.error()));
  Result<ControllerResponse> checked = check_status(std::move(*response));
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  detail::DecodeReply<Providers> decode;
  Result<Providers> providers =
      co_await read_controller_body<Providers>(client, std::move(*checked), decode);
  if (!providers) co_return std::unexpected(std::move(providers.error()));
  co_return find_provider(*providers, node);
}

Task<Result<void>> patch_configs(ControllerClient client, JsonValue value) {
  auto body = encode_json(value);
  if (!body) co_return std::unexpected(Error(body.error().text()));
  Result<ControllerUrl> url = controller_url(client, {"configs"});
  std::optional<std::string> json = std::move(*body);
  co_return co_await send_write(std::move(client), Method::patch, std::move(url), std::move(json));
}

Task<Result<void>> reload_config(ControllerClient client, std::string text) {
  co_return co_await reload_config_with(std::move(client), std::move(text), true);
}

Task<Result<void>> reload_config_with(ControllerClient client, std::string text, bool force) {
  Result<ControllerUrl> url = controller_url(client, {"configs"});
  if (url) url->append_query_pair("force", force ? "true" : "false");
  ReloadPayload payload{std::move(text)};
  auto body = encode_json(payload);
  if (!body) co_return std::unexpected(Error(body.error().text()));
  std::optional<std::string> json = std::move(*body);
  co_return co_await send_write(std::move(client), Method::put, std::move(url), std::move(json));
}

Task<Result<void>> select_proxy(ControllerClient client, std::string group, std::string node) {
  Result<ControllerUrl> url = controller_url(client, {"proxies", group});
  std::optional<std::string> body = compact_object("name", std::move(node));
  co_return co_await send_write(std::move(client), Method::put, std::move(url), std::move(body));
}

Task<Result<void>> reset_automatic_group(ControllerClient client, std::string group) {
  Result<ControllerUrl> url = controller_url(client, {"proxies", group});
  std::optional<std::string> no_body;
  co_return co_await send_write(std::move(client), Method::delete_, std::move(url),
                                std::move(no_body));
}

Task<Result<void>> close_connection(ControllerClient client, std::string id) {
  Result<ControllerUrl> url = controller_url(client, {"connections", id});
  std::optional<std::string> no_body;
  co_return co_await send_write(std::move(client), Method::delete_, std::move(url),
                                std::move(no_body));
}

Task<Result<void>> close_all_connections(ControllerClient client) {
  Result<ControllerUrl> url = controller_url(client, {"connections"});
  std::optional<std::string> no_body;
  co_return co_await send_write(std::move(client), Method::delete_, std::move(url),
                                std::move(no_body));
}

Task<Result<void>> flush_dns_cache(ControllerClient client) {
  Result<ControllerUrl> url = controller_url(client, {"cache", "dns", "flush"});
  std::optional<std::string> no_body;
  co_return co_await send_write(std::move(client), Method::post, std::move(url),
                                std::move(no_body));
}

Result<std::vector<std::string>> group_test_names(const ProxiesDocument& document,
                                                  std::string_view group) {
  auto it = document.proxies.find(group);
  if (it == document.proxies.end() || it->second.all.empty()) {
    return fail("策略组不存在或没有节点");
  }
  const Proxy& entry = it->second;
  if (entry.type == "URLTest" || entry.type == "Fallback") {
    return std::vector<std::string>{std::string(group)};
  }
  return std::vector<std::string>(entry.all.begin(), entry.all.end());
}

Task<Result<ControllerResponse>> send_delay_probe(ControllerClient client, std::string node,
                                                  ProbeSpec spec) {
  Result<ControllerUrl> url = controller_url(client, {"proxies", node, "delay"});
  co_return co_await send_probe(std::move(client), std::move(url), std::move(spec));
}

Task<Result<ControllerResponse>> send_provider_healthcheck(ControllerClient client,
                                                           std::string provider, std::string node,
                                                           ProbeSpec spec) {
  Result<ControllerUrl> url =
      controller_url(client, {"providers", "proxies", provider, node, "healthcheck"});
  co_return co_await send_probe(std::move(client), std::move(url), std::move(spec));
}

Result<std::vector<IpAddress>> usable_dns_addresses(const Answer& answer) {
  if (answer.status != 0) return fail("DNS 查询未返回地址");
  std::vector<IpAddress> kept;
  std::size_t scanned = 0;
  for (const Record& record : answer.answer) {
    if (scanned++ == kDnsAnswerScanLimit || kept.size() == kDnsAddressLimit) break;
    std::optional<IpAddress> address = IpAddress::parse(record.data);
    if (!address) continue;
    bool family_matches = (record.type == 1 && !address->v6) || (record.type == 28 && address->v6);
    if (!family_matches || is_all_zero(*address) || is_fake_address(*address)) continue;
    kept.push_back(*address);
  }
  return kept;
}

Task<Result<std::vector<IpAddress>>> query_dns_type(ControllerClient client, std::string host,
                                                    std::string record_type) {
  Result<ControllerUrl> url = controller_url(client, {"dns", "query"});
  if (!url) co_return std::unexpected(std::move(url.error()));
  url->append_query_pair("name", host);
  url->append_query_pair("type", record_type);
  Result<Answer> answer = co_await get_decoded<Answer>(std::move(client), std::move(*url));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return usable_dns_addresses(*answer);
}

Task<Result<std::vector<IpAddress>>> query_dns(ControllerClient client, std::string host) {
  using namespace boost::asio::experimental::awaitable_operators;
  // Both queries are created first and then awaited together.
  auto a_query = query_dns_type(client, host, std::string("A"));
  auto aaaa_query = query_dns_type(client, host, std::string("AAAA"));
  auto [v4, v6] = co_await (std::move(a_query) && std::move(aaaa_query));
  std::vector<IpAddress> merged;
  for (const auto* part : {&v4, &v6}) {
    if (!*part) continue;
    for (const IpAddress& address : **part) {
      if (merged.size() == kDnsAddressLimit) break;
      if (std::find(merged.begin(), merged.end(), address) == merged.end()) {
        merged.push_back(address);
      }
    }
  }
  if (merged.empty()) co_return std::unexpected(Error("未查到目标地址"));
  co_return merged;
}

}  // namespace vantrell::core::controller
