// The controller of the stand-in core: the endpoints the desktop client uses,
// with the core's statuses and reply shapes, the bearer check and the fault
// switches that tests turn on.

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "activity.hpp"
#include "config.hpp"
#include "reload_body.hpp"
#include "server.hpp"

namespace stand_in {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

struct Reply {
  unsigned status = 200;
  std::string body;  // JSON, or empty for no content
  // A cached JSON body, sent as it is (instead of `body`).
  std::shared_ptr<const std::string> shared_body;
  bool stream_logs = false;
  std::string log_level = "info";
  bool stream_traffic = false;
  // A delay probe answers after `wait`, or never (`hang`).
  std::chrono::milliseconds wait{0};
  bool hang = false;
};

Reply cached_reply(std::shared_ptr<const std::string> body) {
  Reply reply;
  reply.shared_body = std::move(body);
  return reply;
}

Reply json_reply(unsigned status, const Json& body) {
  return Reply{.status = status, .body = body.dump()};
}
Reply message(unsigned status, std::string_view text) {
  return json_reply(status, Json{{"message", text}});
}
Reply no_content() {
  return Reply{.status = 204};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text, bool plus_is_blank) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

struct Target {
  std::vector<std::string> segments;
  std::map<std::string, std::string> query;
  std::string path;
};

Target parse_target(std::string_view target) {
  Target t;
  auto question = target.find('?');
  t.path = std::string(target.substr(0, question));
  std::string_view path = target.substr(0, question);
  std::size_t start = 0;
  while (start < path.size()) {
    if (path[start] == '/') {
      ++start;
      continue;
    }
    auto slash = path.find('/', start);
    t.segments.push_back(percent_decode(path.substr(start, slash - start), false));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (question != std::string_view::npos) {
    std::string_view query = target.substr(question + 1);
    std::size_t pos = 0;
    while (pos <= query.size()) {
      auto amp = query.find('&', pos);
      std::string_view pair = query.substr(pos, amp == std::string_view::npos ? amp : amp - pos);
      auto eq = pair.find('=');
      std::string name = percent_decode(pair.substr(0, eq), true);
      std::string value =
          eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1), true);
      if (!name.empty()) t.query.emplace(std::move(name), std::move(value));
      if (amp == std::string_view::npos) break;
      pos = amp + 1;
    }
  }
  return t;
}

std::uint32_t default_delay(const std::string& name) {
  return 20 + static_cast<std::uint32_t>(std::hash<std::string>{}(name) % 200);
}

Reply probe_reply(CoreState& state, const std::string& name, const DelayFault& outcome);

// The outcome of a delay probe of `name` (a node, or a group through its
// current choice).
Reply probe(CoreState& state, const Faults& faults, const std::string& name, const Target& t) {
  auto url = t.query.find("url");
  auto timeout = t.query.find("timeout");
  int timeout_ms = 0;
  if (url == t.query.end() || url->second.empty() || timeout == t.query.end() ||
      std::from_chars(timeout->second.data(), timeout->second.data() + timeout->second.size(),
                      timeout_ms)
              .ec != std::errc()) {
    return message(400, "Body invalid");
  }
  std::string tested = name;
  auto fault = faults.delays.find(name);
  if (fault == faults.delays.end()) {
    if (const GroupEntry* g = state.group(name)) {
      tested = state.now_of(*g);
      fault = faults.delays.find(tested);
    }
  }
  DelayFault outcome{200, default_delay(tested)};
  if (fault != faults.delays.end()) outcome = fault->second;
  Reply reply = probe_reply(state, name, outcome);
  reply.wait = probe_wait(faults, tested);
  reply.hang = outcome.hang;
  return reply;
}

// GET group/NAME/delay: every member probed at once; the members that
// answered with their delays, after the slowest answer.
Reply group_delay(CoreState& state, const Faults& faults, const std::string& name,
                  const Target& t) {
  const GroupEntry* group = state.group(name);
  if (!group) return message(404, "resource not found");
  Json delays = Json::object();
  std::chrono::milliseconds slowest{0};
  for (const std::string& member : group->members) {
    Reply one = probe(state, faults, member, t);
    if (one.status == 400) return one;
    if (one.hang) continue;
    slowest = std::max(slowest, one.wait);
    Json body = Json::parse(one.body, nullptr, false);
    if (one.status == 200 && body.is_object() && body.value("delay", 0u) > 0)
      delays[member] = body["delay"];
  }
  Reply reply = json_reply(200, delays);
  reply.wait = slowest;
  return reply;
}

Reply probe_reply(CoreState& state, const std::string& name, const DelayFault& outcome) {
  switch (outcome.status) {
    case 200:
      state.record_delay(name, outcome.delay);
      return json_reply(200, Json{{"delay", outcome.delay}});
    case 503:
      state.record_delay(name, 0);
      return message(503, "An error occurred in the delay test");
    case 504:
      state.record_delay(name, 0);
      return message(504, "Timeout");
    case 404:
      return message(404, "resource not found");
    default:
      return message(static_cast<unsigned>(outcome.status), "delay test failed");
  }
}

std::string lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool filtered_from_fake_ip(const std::vector<std::string>& filter, const std::string& name) {
  for (const auto& f : filter) {
    if (f == name) return true;
    if (f.starts_with("+.")) {
      std::string suffix = f.substr(2);
      if (name == suffix || name.ends_with("." + suffix)) return true;
    }
    if (f.starts_with("*.")) {
      std::string suffix = f.substr(1);
      if (name.ends_with(suffix) && name.find('.') == name.size() - suffix.size()) return true;
    }
  }
  return false;
}

Reply dns_query(CoreState& state, const Faults& faults, const Target& t) {
  auto name_it = t.query.find("name");
  if (name_it == t.query.end() || name_it->second.empty()) return message(400, "Body invalid");
  std::string type_text = t.query.count("type") ? t.query.at("type") : "A";
  static const std::map<std::string, int> types{{"A", 1},     {"NS", 2},   {"CNAME", 5},
                                                {"PTR", 12},  {"MX", 15},  {"TXT", 16},
                                                {"AAAA", 28}, {"SRV", 33}, {"HTTPS", 65}};
  auto type_it = types.find(type_text);
  if (type_it == types.end()) return message(400, "invalid query type");
  int qtype = type_it->second;
  std::string name = lower(name_it->second);
  if (name.ends_with('.')) name.pop_back();
  std::string fqdn = name + ".";

  Json answers = Json::array();
  int status = 0;
  auto add = [&](int type, const std::string& data) {
    answers.push_back(Json{{"name", fqdn}, {"type", type}, {"TTL", 600}, {"data", data}});
  };
  auto family_of = [](const std::string& data) {
    boost::system::error_code ec;
    auto address = asio::ip::make_address(data, ec);
    if (ec) return 5;
    return address.is_v4() ? 1 : 28;
  };
  const RuntimeConfig& config = state.config();
  if (auto it = faults.dns.find(name); it != faults.dns.end()) {
    for (const auto& data : it->second) {
      int type = family_of(data);
      if (type == qtype || type == 5) add(type, data);
    }
  } else if (name == "localhost") {
    if (qtype == 1) add(1, "127.0.0.1");
    if (qtype == 28) add(28, "::1");
  } else if (config.dns.enable && config.dns.fake_ip &&
             !filtered_from_fake_ip(config.dns.fake_ip_filter, name)) {
    std::size_t h = std::hash<std::string>{}(name);
    if (qtype == 1) add(1, fmt::format("198.18.{}.{}", (h >> 8) % 256, 1 + h % 254));
  } else {
    status = 3;
  }
  if (qtype == 28 && !config.ipv6) answers = Json::array();

  Json reply{{"Status", status},
             {"TC", false},
             {"RD", true},
             {"RA", true},
             {"AD", false},
             {"CD", false},
             {"Question", Json::array({Json{{"name", fqdn}, {"Qtype", qtype}, {"Qclass", 1}}})}};
  if (!answers.empty()) reply["Answer"] = answers;
  return json_reply(200, reply);
}

Reply reload(CoreState& state, const Faults& faults, const std::string& body) {
  if (faults.reload_status)
    return message(static_cast<unsigned>(*faults.reload_status), "reload refused");
  std::optional<ReloadBody> request = read_reload_body(body);
  if (!request) return message(400, "Body invalid");
  std::string payload = std::move(request->payload);
  if (payload.empty()) {
    const std::string& path = request->path;
    std::filesystem::path file = path.empty() ? state.config_file() : std::filesystem::path(path);
    if (file != state.config_file() &&
        file.lexically_normal().string().rfind(state.home().lexically_normal().string(), 0) != 0) {
      return message(400, "path is not subpath of home directory");
    }
    payload = read_whole_file(file).value_or(std::string());
  }
  if (faults.reload_refused_containing &&
      payload.find(*faults.reload_refused_containing) != std::string::npos)
    return message(400, "reload refused");
  auto loaded = load_config(payload, state.home().string());
  if (auto* error = std::get_if<ConfigError>(&loaded)) return message(400, error->message);
  RuntimeConfig next = std::move(std::get<RuntimeConfig>(loaded));
  auto ports = [](const RuntimeConfig& c) {
    std::vector<std::pair<std::string, std::uint16_t>> out{{"", c.mixed_port}};
    for (const auto& l : c.listeners)
      out.emplace_back(l.listen, l.port);
    return out;
  };
  bool ports_changed = ports(next) != ports(state.config());
  state.apply(std::move(next));
  if (ports_changed && state.reopen_ports) {
    if (auto error = state.reopen_ports()) state.logs().publish("error", *error);
  }
  state.logs().publish("info", "Configuration reloaded");
  return no_content();
}

Reply patch_configs(CoreState& state, const Faults& faults, const std::string& body) {
  Json request = Json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return message(400, "Body invalid");
  for (const auto& [member, status] : faults.patch_refused) {
    if (request.contains(member)) return message(static_cast<unsigned>(status), "patch refused");
  }
  if (auto mode = request.find("mode"); mode != request.end()) {
    if (!mode->is_string()) return message(400, "Body invalid");
    std::string m = lower(mode->get<std::string>());
    if (m != "rule" && m != "global" && m != "direct") return message(400, "Body invalid");
    state.set_mode(m);
    state.logs().publish("info", fmt::format("Switched to {} mode", m));
  }
  if (auto tun = request.find("tun"); tun != request.end()) {
    if (!tun->is_object()) return message(400, "Body invalid");
    if (auto enable = tun->find("enable"); enable != tun->end()) {
      if (!enable->is_boolean()) return message(400, "Body invalid");
      if (!faults.tun_ignored) state.set_tun(enable->get<bool>());
    }
  }
  return no_content();
}

Reply route(CoreState& state, const Faults& faults, const http::request<http::string_body>& req,
            const Target& t) {
  const auto& s = t.segments;
  http::verb verb = req.method();
  auto get = verb == http::verb::get;
  // Writes and probes (which record delays) may change what reads return.
  if (!get || (!s.empty() && (s.back() == "delay" || s.back() == "healthcheck"))) state.changed();

  if (s.size() == 1 && s[0] == "version" && get) {
    return json_reply(200, Json{{"meta", true}, {"version", "v1.19-stand-in"}});
  }
  if (s.size() == 1 && s[0] == "configs") {
    if (get) return json_reply(200, state.configs_json());
    if (verb == http::verb::patch) return patch_configs(state, faults, req.body());
    if (verb == http::verb::put) return reload(state, faults, req.body());
    return message(405, "Method Not Allowed");
  }
  if (!s.empty() && s[0] == "proxies") {
    if (s.size() == 1 && get)
      return cached_reply(state.cached_body("proxies", [&] { return state.proxies_json(); }));
    if (s.size() == 2) {
      const std::string& name = s[1];
      if (get) {
        auto entry = state.proxy_json(name);
        return entry ? json_reply(200, *entry) : message(404, "resource not found");
      }
      if (verb == http::verb::put) {
        Json body = Json::parse(req.body(), nullptr, false);
        if (body.is_discarded() || !body.is_object() || !body.contains("name") ||
            !body["name"].is_string()) {
          return message(400, "Body invalid");
        }
        if (!state.is_group(name)) {
          return state.is_proxy(name) ? message(400, "Must be a Selector")
                                      : message(404, "resource not found");
        }
        auto error = state.select(name, body["name"].get<std::string>());
        if (error) return message(*error == "resource not found" ? 404 : 400, *error);
        return no_content();
      }
      if (verb == http::verb::delete_) {
        if (!state.is_group(name)) {
          return state.is_proxy(name) ? message(400, "Must be a Selector")
                                      : message(404, "resource not found");
        }
        auto error = state.unfix(name);
        if (error) return message(*error == "resource not found" ? 404 : 400, *error);
        return no_content();
      }
    }
    if (s.size() == 3 && s[2] == "delay" && get) {
      if (!state.proxy_json(s[1])) return message(404, "resource not found");
      return probe(state, faults, s[1], t);
    }
    return message(404, "resource not found");
  }
  if (s.size() >= 2 && s[0] == "providers" && s[1] == "proxies") {
    if (s.size() == 2 && get) return json_reply(200, state.providers_json());
    const ProviderEntry* provider = s.size() >= 3 ? state.provider(s[2]) : nullptr;
    if (!provider) return message(404, "resource not found");
    if (s.size() == 3 && get) {
      return json_reply(200, state.providers_json()["providers"][provider->name]);
    }
    if (s.size() >= 4) {
      auto node = std::find_if(provider->proxies.begin(), provider->proxies.end(),
                               [&](const ProxyEntry& p) { return p.name == s[3]; });
      if (node == provider->proxies.end()) return message(404, "resource not found");
      if (s.size() == 4 && get) return json_reply(200, state.provider_node_json(*node));
      if (s.size() == 5 && s[4] == "healthcheck" && get) return probe(state, faults, node->name, t);
    }
    return message(404, "resource not found");
  }
  if (!s.empty() && s[0] == "connections") {
    if (s.size() == 1 && get && state.connections_settled(faults))
      return cached_reply(
          state.cached_body("connections", [&] { return state.connections_json(faults); }));
    if (s.size() == 1 && get) return json_reply(200, state.connections_json(faults));
    if (s.size() == 1 && verb == http::verb::delete_) {
      state.close_all_connections();
      return no_content();
    }
    if (s.size() == 2 && verb == http::verb::delete_) {
      state.close_connection(s[1]);
      return no_content();
    }
    return message(404, "resource not found");
  }
  if (s.size() == 1 && s[0] == "rules" && get) return json_reply(200, state.rules_json());
  if (s.size() == 1 && s[0] == "traffic" && get) {
    Reply r;
    r.stream_traffic = true;
    return r;
  }
  if (s.size() == 3 && s[0] == "group" && s[2] == "delay" && get)
    return group_delay(state, faults, s[1], t);
  if (s.size() == 1 && s[0] == "logs" && get) {
    Reply r;
    r.stream_logs = true;
    if (auto level = t.query.find("level"); level != t.query.end()) r.log_level = level->second;
    return r;
  }
  if (s.size() == 3 && s[0] == "cache" && s[1] == "dns" && s[2] == "flush" &&
      verb == http::verb::post) {
    return no_content();
  }
  if (s.size() == 2 && s[0] == "dns" && s[1] == "query" && get) return dns_query(state, faults, t);
  return Reply{.status = 404, .body = "404 page not found\n"};
}

int level_rank(std::string_view level) {
  if (level == "debug") return 0;
  if (level == "info") return 1;
  if (level == "warning") return 2;
  if (level == "error") return 3;
  return 4;  // silent
}

asio::awaitable<void> stream_logs(beast::tcp_stream& stream, CoreState* state, std::string level,
                                  Json first_lines) {
  using namespace asio::experimental::awaitable_operators;
  if (!co_await write_stream_head(stream)) co_return;
  int threshold = level_rank(level);
  std::vector<std::string> pending;
  for (const auto& line : first_lines)
    pending.push_back(line.dump() + "\n");
  std::uint64_t cursor = state->logs().end();
  char probe_byte = 0;
  for (;;) {
    for (const auto& entry : state->logs().since(cursor)) {
      if (level_rank(entry.level) < threshold) continue;
      pending.push_back(Json{{"type", entry.level}, {"payload", entry.payload}}.dump() + "\n");
    }
    if (!pending.empty()) {
      for (const auto& line : pending) {
        auto [wec, wn] = co_await asio::async_write(
            stream.socket(), http::make_chunk(asio::buffer(line)), use_tuple);
        if (wec) co_return;
      }
      pending.clear();
      continue;
    }
    // Wait for new entries, or for the client to go away.
    auto woke = co_await (state->logs().wait() ||
                          stream.socket().async_read_some(asio::buffer(&probe_byte, 1), use_tuple));
    if (woke.index() == 1) co_return;
  }
}

asio::awaitable<void> controller_session(tcp::socket socket, CoreState* state, bool drop) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(128 * 1024 * 1024);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, use_tuple);
    if (ec) break;
    http::request<http::string_body> req = parser.release();
    Target target = parse_target(req.target());
    std::string route_name = fmt::format("{} {}", std::string(req.method_string()), target.path);
    std::string secret = state->config().secret;
    std::string authorization(req[http::field::authorization]);
    bool authorized = secret.empty() || authorization == "Bearer " + secret;
    state->journal(nlohmann::json{{"event", "request"},
                                  {"method", std::string(req.method_string())},
                                  {"target", std::string(req.target())},
                                  {"body", req.body()},
                                  {"content_type", std::string(req[http::field::content_type])},
                                  {"authorized", authorized},
                                  {"dropped", drop}});
    if (drop) break;

    const Faults& faults = state->faults().current();
    std::optional<std::chrono::milliseconds> slow = faults.slow_for(route_name);
    std::optional<OversizeFault> oversize;
    if (auto it = faults.oversized.find(route_name); it != faults.oversized.end())
      oversize = it->second;
    Json first_lines = faults.log_lines;
    Reply reply = authorized ? route(*state, faults, req, target) : message(401, "Unauthorized");

    if (slow) {
      asio::steady_timer timer(co_await asio::this_coro::executor);
      timer.expires_after(*slow);
      co_await timer.async_wait(use_tuple);
    }
    if (reply.hang) {
      co_await wait_for_close(stream);
      break;
    }
    if (reply.wait.count() > 0) {
      asio::steady_timer timer(co_await asio::this_coro::executor, reply.wait);
      co_await timer.async_wait(use_tuple);
    }
    if (reply.stream_traffic) {
      co_await stream_traffic(stream, state);
      break;
    }
    if (reply.stream_logs) {
      co_await stream_logs(stream, state, reply.log_level, std::move(first_lines));
      break;
    }
    if (reply.shared_body && !oversize) {
      http::response<http::span_body<const char>> res{http::status::ok, req.version()};
      res.keep_alive(req.keep_alive());
      res.set(http::field::content_type, "application/json");
      res.body() = {reply.shared_body->data(), reply.shared_body->size()};
      res.prepare_payload();
      auto [wec, wn] = co_await http::async_write(stream, res, use_tuple);
      if (wec || !res.keep_alive()) break;
      continue;
    }
    if (reply.shared_body) reply.body = *reply.shared_body;
    http::response<http::string_body> res{static_cast<http::status>(reply.status), req.version()};
    res.keep_alive(req.keep_alive());
    if (!reply.body.empty() || reply.status != 204) {
      res.set(http::field::content_type, "application/json");
      res.body() = std::move(reply.body);
    }
    if (oversize && res.body().size() < oversize->bytes) res.body().resize(oversize->bytes, ' ');
    if (oversize && oversize->chunked) {
      res.chunked(true);
    } else {
      res.prepare_payload();
    }
    auto [wec, wn] = co_await http::async_write(stream, res, use_tuple);
    if (wec || !res.keep_alive()) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

asio::awaitable<void> serve_controller(tcp::acceptor acceptor, CoreState* state) {
  int dropped = 0;
  std::uint64_t generation = 0;
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      continue;
    }
    const Faults& faults = state->faults().current();
    if (state->faults().generation() != generation) {
      generation = state->faults().generation();
      dropped = 0;
    }
    bool drop = dropped < faults.drop_connections;
    if (drop) ++dropped;
    state->journal(nlohmann::json{{"event", "accept"}, {"dropped", drop}});
    asio::co_spawn(acceptor.get_executor(), controller_session(std::move(socket), state, drop),
                   asio::detached);
  }
}

}  // namespace stand_in
