#include "state.hpp"

#include "activity.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>

#include <fstream>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace stand_in {

namespace asio = boost::asio;

std::string now_text() {
  auto now = std::chrono::system_clock::now();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() %
            1000000000;
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:09d}Z",
                     fmt::gmtime(std::chrono::system_clock::to_time_t(now)), ns);
}

// --- logs ------------------------------------------------------------------------

LogHub::LogHub(const asio::any_io_executor& executor) : signal_(executor) {
  signal_.expires_at(asio::steady_timer::time_point::max());
}

void LogHub::publish(std::string level, std::string payload) {
  entries_.push_back({std::move(level), std::move(payload)});
  while (entries_.size() > 1000) {
    entries_.pop_front();
    ++first_;
  }
  signal_.cancel();
}

std::vector<LogHub::Entry> LogHub::since(std::uint64_t& cursor) const {
  std::vector<Entry> out;
  if (cursor < first_) cursor = first_;
  for (std::uint64_t i = cursor; i < end(); ++i)
    out.push_back(entries_[i - first_]);
  cursor = end();
  return out;
}

asio::awaitable<void> LogHub::wait() {
  co_await signal_.async_wait(asio::as_tuple(asio::use_awaitable));
}

// --- state -------------------------------------------------------------------------

CoreState::CoreState(const asio::any_io_executor& executor, RuntimeConfig config,
                     std::filesystem::path config_file, std::filesystem::path home)
    : config_(std::move(config)),
      config_file_(std::move(config_file)),
      home_(std::move(home)),
      faults_(config_file_, home_),
      logs_(executor) {}

void CoreState::apply(RuntimeConfig config) {
  config_ = std::move(config);
  auto keep = [&](auto& choices) {
    for (auto it = choices.begin(); it != choices.end();) {
      const GroupEntry* g = group(it->first);
      bool fits =
          g && std::find(g->members.begin(), g->members.end(), it->second) != g->members.end();
      it = fits ? std::next(it) : choices.erase(it);
    }
  };
  keep(selected_);
  keep(fixed_);
}

const GroupEntry* CoreState::group(const std::string& name) const {
  for (const auto& g : config_.groups) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

bool CoreState::is_group(const std::string& name) const {
  return name == "GLOBAL" || group(name);
}

bool CoreState::is_proxy(const std::string& name) const {
  if (name == "DIRECT" || name == "REJECT" || name == "REJECT-DROP" || name == "PASS" ||
      name == "COMPATIBLE") {
    return true;
  }
  return std::any_of(config_.proxies.begin(), config_.proxies.end(),
                     [&](const ProxyEntry& p) { return p.name == name; });
}

const ProviderEntry* CoreState::provider(const std::string& name) const {
  for (const auto& p : config_.providers) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

namespace {

GroupEntry global_group(const RuntimeConfig& config) {
  GroupEntry g{"GLOBAL", "Selector", {"DIRECT", "REJECT"}, "", ""};
  for (const auto& group : config.groups)
    g.members.push_back(group.name);
  for (const auto& proxy : config.proxies)
    g.members.push_back(proxy.name);
  return g;
}

}  // namespace

std::string CoreState::now_of(const GroupEntry& g) const {
  if (g.members.empty() || g.type == "Relay") return "";
  if (auto it = fixed_.find(g.name); it != fixed_.end()) return it->second;
  if (g.type == "Selector") {
    if (auto it = selected_.find(g.name); it != selected_.end()) return it->second;
    return g.members.front();
  }
  if (g.type == "URLTest") {
    // The member with the lowest known delay, else the first.
    std::string best = g.members.front();
    std::uint32_t best_delay = 0;
    for (const auto& m : g.members) {
      auto h = history_.find(m);
      if (h == history_.end() || h->second.empty() || h->second.back().second == 0) continue;
      std::uint32_t d = h->second.back().second;
      if (best_delay == 0 || d < best_delay) {
        best = m;
        best_delay = d;
      }
    }
    return best;
  }
  return g.members.front();
}

std::optional<std::string> CoreState::select(const std::string& name, const std::string& member) {
  GroupEntry global;
  const GroupEntry* g = group(name);
  if (name == "GLOBAL") {
    global = global_group(config_);
    g = &global;
  }
  if (!g) return "resource not found";
  if (g->type != "Selector" && g->type != "URLTest" && g->type != "Fallback") {
    return "Must be a Selector";
  }
  if (std::find(g->members.begin(), g->members.end(), member) == g->members.end()) {
    return "Selector update error: proxy not exist";
  }
  if (g->type == "Selector")
    selected_[name] = member;
  else
    fixed_[name] = member;
  return std::nullopt;
}

std::optional<std::string> CoreState::unfix(const std::string& name) {
  const GroupEntry* g = group(name);
  if (!g) return "resource not found";
  if (g->type != "URLTest" && g->type != "Fallback") return "Must be a Selector";
  fixed_.erase(name);
  return std::nullopt;
}

void CoreState::record_delay(const std::string& name, std::uint32_t delay) {
  auto& h = history_[name];
  h.emplace_back(now_text(), delay);
  if (h.size() > 10) h.erase(h.begin());
}

Json CoreState::history_of(const std::string& name) const {
  Json list = Json::array();
  if (auto it = history_.find(name); it != history_.end()) {
    for (const auto& [time, delay] : it->second)
      list.push_back({{"time", time}, {"delay", delay}});
  }
  return list;
}

Json CoreState::proxy_entry(const std::string& name, const std::string& type) const {
  return Json{{"alive", true},
              {"extra", Json::object()},
              {"history", history_of(name)},
              {"id", ""},
              {"mptcp", false},
              {"name", name},
              {"smux", false},
              {"tfo", false},
              {"type", type},
              {"udp", true},
              {"uot", false},
              {"xudp", false}};
}

Json CoreState::group_entry(const GroupEntry& g) const {
  Json j = proxy_entry(g.name, g.type);
  j["all"] = g.members;
  j["now"] = now_of(g);
  j["hidden"] = false;
  j["icon"] = "";
  if (!g.test_url.empty()) j["testUrl"] = g.test_url;
  if (!g.expected_status.empty()) j["expectedStatus"] = g.expected_status;
  if (auto it = fixed_.find(g.name); it != fixed_.end()) j["fixed"] = it->second;
  return j;
}

Json CoreState::configs_json() const {
  return Json{{"port", 0},
              {"socks-port", 0},
              {"redir-port", 0},
              {"tproxy-port", 0},
              {"mixed-port", config_.mixed_port},
              {"tun",
               {{"enable", config_.tun.enable},
                {"device", ""},
                {"stack", config_.tun.stack},
                {"dns-hijack", Json::array()},
                {"auto-route", config_.tun.auto_route},
                {"auto-detect-interface", config_.tun.auto_detect_interface}}},
              {"allow-lan", false},
              {"bind-address", "127.0.0.1"},
              {"mode", config_.mode},
              {"log-level", "info"},
              {"ipv6", config_.ipv6}};
}

std::optional<Json> CoreState::proxy_json(const std::string& name) const {
  static const std::map<std::string, std::string, std::less<>> builtins{
      {"DIRECT", "Direct"},
      {"REJECT", "Reject"},
      {"REJECT-DROP", "RejectDrop"},
      {"PASS", "Pass"},
      {"COMPATIBLE", "Compatible"}};
  if (auto it = builtins.find(name); it != builtins.end()) return proxy_entry(name, it->second);
  if (name == "GLOBAL") return group_entry(global_group(config_));
  if (const GroupEntry* g = group(name)) return group_entry(*g);
  for (const auto& p : config_.proxies) {
    if (p.name == name) return proxy_entry(p.name, p.type);
  }
  return std::nullopt;
}

Json CoreState::proxies_json() const {
  Json map = Json::object();
  for (const char* name : {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE", "GLOBAL"}) {
    map[name] = *proxy_json(name);
  }
  for (const auto& g : config_.groups)
    map[g.name] = group_entry(g);
  for (const auto& p : config_.proxies)
    map[p.name] = proxy_entry(p.name, p.type);
  return Json{{"proxies", map}};
}

Json CoreState::provider_node_json(const ProxyEntry& node) const {
  return proxy_entry(node.name, node.type);
}

Json CoreState::providers_json() const {
  Json map = Json::object();
  for (const auto& p : config_.providers) {
    Json nodes = Json::array();
    for (const auto& node : p.proxies)
      nodes.push_back(provider_node_json(node));
    map[p.name] = Json{{"expectedStatus", "*"},  {"name", p.name},  {"proxies", nodes},
                       {"testUrl", ""},          {"type", "Proxy"}, {"vehicleType", p.vehicle},
                       {"updatedAt", now_text()}};
  }
  return Json{{"providers", map}};
}

Json CoreState::rules_json() const {
  Json list = Json::array();
  std::size_t index = 0;
  for (const auto& r : config_.rules) {
    list.push_back(Json{{"index", index++},
                        {"type", rule_display_type(r.type)},
                        {"payload", r.payload},
                        {"proxy", r.target},
                        {"size", -1}});
  }
  return Json{{"rules", list}};
}

Json CoreState::connections_json(const Faults& faults) const {
  Json list = Json::array();
  std::uint64_t upload = closed_upload_;
  std::uint64_t download = closed_download_;
  for (const auto& [id, c] : connections_) {
    upload += c.upload;
    download += c.download;
    list.push_back(Json{{"id", c.id},
                        {"metadata",
                         {{"network", "tcp"},
                          {"type", c.type},
                          {"sourceIP", c.source_ip},
                          {"destinationIP", c.destination_ip},
                          {"sourcePort", std::to_string(c.source_port)},
                          {"destinationPort", std::to_string(c.destination_port)},
                          {"inboundName", c.inbound},
                          {"host", c.host},
                          {"dnsMode", "normal"},
                          {"uid", 0},
                          {"process", ""},
                          {"processPath", ""},
                          {"specialProxy", ""},
                          {"specialRules", ""},
                          {"remoteDestination", c.destination_ip},
                          {"dscp", 0},
                          {"sniffHost", ""}}},
                        {"upload", c.upload},
                        {"download", c.download},
                        {"start", c.start},
                        {"chains", c.chains},
                        {"rule", c.rule},
                        {"rulePayload", c.rule_payload}});
  }
  for (const auto& extra : faults.connections)
    list.push_back(extra);
  if (faults.churn) add_churn(*faults.churn, uptime(), list, upload, download);
  return Json{
      {"downloadTotal", download}, {"uploadTotal", upload}, {"connections", list}, {"memory", 0}};
}

std::pair<std::uint64_t, std::uint64_t> CoreState::totals(const Faults& faults) const {
  std::uint64_t upload = closed_upload_;
  std::uint64_t download = closed_download_;
  for (const auto& [id, c] : connections_) {
    upload += c.upload;
    download += c.download;
  }
  if (faults.churn) {
    upload += churn_bytes(faults.churn->upload_rate, uptime());
    download += churn_bytes(faults.churn->download_rate, uptime());
  }
  return {upload, download};
}

std::shared_ptr<const std::string> CoreState::cached_body(const std::string& key,
                                                          const std::function<Json()>& render) {
  if (faults_.generation() != cache_generation_) {
    cache_.clear();
    cache_generation_ = faults_.generation();
  }
  auto it = cache_.find(key);
  if (it == cache_.end())
    it = cache_.emplace(key, std::make_shared<const std::string>(render().dump())).first;
  return it->second;
}

std::chrono::milliseconds CoreState::uptime() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               started_);
}

namespace {

std::vector<unsigned char> address_bytes(const asio::ip::address& address) {
  if (address.is_v4()) {
    auto bytes = address.to_v4().to_bytes();
    return {bytes.begin(), bytes.end()};
  }
  auto bytes = address.to_v6().to_bytes();
  return {bytes.begin(), bytes.end()};
}

bool host_matches(const RuleEntry& r, const std::string& host, const std::string& ip) {
  if (r.type == "DOMAIN") return host == r.payload;
  if (r.type == "DOMAIN-SUFFIX") {
    return host == r.payload || (host.size() > r.payload.size() && host.ends_with("." + r.payload));
  }
  if (r.type == "DOMAIN-KEYWORD") return host.find(r.payload) != std::string::npos;
  if (r.type == "IP-CIDR" || r.type == "IP-CIDR6") {
    auto slash = r.payload.find('/');
    if (slash == std::string::npos) return false;
    boost::system::error_code ec1, ec2;
    auto net = asio::ip::make_address(r.payload.substr(0, slash), ec1);
    auto addr = asio::ip::make_address(ip, ec2);
    if (ec1 || ec2 || net.is_v4() != addr.is_v4()) return false;
    int bits = std::atoi(r.payload.c_str() + slash + 1);
    auto a = address_bytes(net);
    auto b = address_bytes(addr);
    for (int i = 0; i < bits && i / 8 < static_cast<int>(a.size()); ++i) {
      int mask = 0x80 >> (i % 8);
      if ((a[i / 8] & mask) != (b[i / 8] & mask)) return false;
    }
    return true;
  }
  return false;
}

}  // namespace

Route CoreState::route(const std::string& host, const std::string& ip) const {
  Route out;
  std::string target = "DIRECT";
  if (config_.mode == "global") {
    target = "GLOBAL";
  } else if (config_.mode == "rule") {
    for (const auto& r : config_.rules) {
      if (r.type == "MATCH" || host_matches(r, host, ip)) {
        target = r.target;
        out.rule = rule_display_type(r.type);
        out.rule_payload = r.payload;
        break;
      }
    }
  }
  // Follow group choices down to a node; the chain lists the node first.
  std::vector<std::string> path;
  GroupEntry global = global_group(config_);
  for (int depth = 0; depth < 16; ++depth) {
    path.push_back(target);
    const GroupEntry* g = target == "GLOBAL" ? &global : group(target);
    if (!g) break;
    std::string next = target == "GLOBAL" ? (selected_.count("GLOBAL") ? selected_.at("GLOBAL")
                                                                       : g->members.front())
                                          : now_of(*g);
    if (next.empty()) break;
    target = next;
  }
  out.chains.assign(path.rbegin(), path.rend());
  return out;
}

std::string CoreState::add_connection(LiveConnection connection) {
  changed();
  connection.id = fmt::format("00000000-0000-4000-8000-{:012x}", next_connection_++);
  std::string id = connection.id;
  connections_.emplace(id, std::move(connection));
  return id;
}

LiveConnection* CoreState::connection(const std::string& id) {
  auto it = connections_.find(id);
  return it == connections_.end() ? nullptr : &it->second;
}

void CoreState::remove_connection(const std::string& id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  changed();
  closed_upload_ += it->second.upload;
  closed_download_ += it->second.download;
  connections_.erase(it);
}

bool CoreState::close_connection(const std::string& id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return false;
  auto close = it->second.close;
  if (close) close();
  return true;
}

void CoreState::close_all_connections() {
  std::vector<std::function<void()>> closers;
  for (auto& [id, c] : connections_)
    closers.push_back(c.close);
  for (auto& close : closers) {
    if (close) close();
  }
}

void CoreState::journal(const nlohmann::json& entry) {
  // Only test runs, which switch faults through the fault file, keep a
  // journal; the secret never reaches it.
  if (!faults_.present()) return;
  nlohmann::json masked = entry;
  const std::string& secret = config_.secret;
  if (!secret.empty()) {
    for (auto& [key, value] : masked.items()) {
      if (!value.is_string()) continue;
      std::string text = value.get<std::string>();
      for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 8)) {
        text.replace(at, secret.size(), "[secret]");
      }
      value = text;
    }
  }
  std::filesystem::path path = home_ / "stand-in-journal.jsonl";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = masked.dump() + "\n";
  [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace stand_in
