#pragma once

// What the stand-in core knows while it runs: the configuration in force,
// group selections and delay histories, the live proxied connections, the
// log feed and the request journal. Everything runs on one thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "config.hpp"
#include "faults.hpp"

namespace stand_in {

using Json = nlohmann::ordered_json;

// Log entries for GET logs streams: every stream sends what is published
// after it started.
class LogHub {
 public:
  struct Entry {
    std::string level;
    std::string payload;
  };

  explicit LogHub(const boost::asio::any_io_executor& executor);
  void publish(std::string level, std::string payload);
  // Entries from `cursor` on; moves the cursor past them.
  std::vector<Entry> since(std::uint64_t& cursor) const;
  std::uint64_t end() const { return first_ + entries_.size(); }
  // Resumes after the next publish.
  boost::asio::awaitable<void> wait();

 private:
  std::deque<Entry> entries_;
  std::uint64_t first_ = 0;
  boost::asio::steady_timer signal_;
};

struct LiveConnection {
  std::string id;
  std::string inbound;  // inbound name
  std::string type;     // "HTTP", "HTTP Connect", "Socks5"
  std::string host;
  std::string destination_ip;
  std::uint16_t destination_port = 0;
  std::string source_ip;
  std::uint16_t source_port = 0;
  std::vector<std::string> chains;
  std::string rule;
  std::string rule_payload;
  std::string start;
  std::uint64_t upload = 0;
  std::uint64_t download = 0;
  std::function<void()> close;
};

struct Route {
  std::vector<std::string> chains;
  std::string rule;
  std::string rule_payload;
};

class CoreState {
 public:
  CoreState(const boost::asio::any_io_executor& executor, RuntimeConfig config,
            std::filesystem::path config_file, std::filesystem::path home);

  RuntimeConfig& config() { return config_; }
  const std::filesystem::path& config_file() const { return config_file_; }
  const std::filesystem::path& home() const { return home_; }
  FaultSource& faults() { return faults_; }
  LogHub& logs() { return logs_; }

  // Replaces the configuration in force, keeping selections that still fit.
  void apply(RuntimeConfig config);
  void set_mode(std::string mode) { config_.mode = std::move(mode); }
  void set_tun(bool enable) { config_.tun.enable = enable; }

  bool is_group(const std::string& name) const;
  const GroupEntry* group(const std::string& name) const;
  bool is_proxy(const std::string& name) const;  // configured node or built-in
  const ProviderEntry* provider(const std::string& name) const;
  std::string now_of(const GroupEntry& group) const;
  // Selects `member` of `group`: a Selector's choice or an automatic group's
  // fixed choice. Returns an error text.
  std::optional<std::string> select(const std::string& group, const std::string& member);
  // Clears an automatic group's fixed choice. Returns an error text.
  std::optional<std::string> unfix(const std::string& group);
  void record_delay(const std::string& name, std::uint32_t delay);

  Json configs_json() const;
  Json proxies_json() const;
  std::optional<Json> proxy_json(const std::string& name) const;
  Json providers_json() const;
  Json provider_node_json(const ProxyEntry& node) const;
  Json rules_json() const;
  Json connections_json(const Faults& faults) const;
  // The bytes moved so far (upload, download), gone connections included.
  std::pair<std::uint64_t, std::uint64_t> totals(const Faults& faults) const;
  // Since the core started.
  std::chrono::milliseconds uptime() const;

  // The rendered body of a large read (proxies, connections), kept until a
  // request may have changed the state (`changed`) or the faults changed, so
  // that a benchmark measures the client rather than the stand-in. Shared, so
  // a reply being written keeps its bytes while the cache moves on, and a
  // large reply is not copied per request.
  std::shared_ptr<const std::string> cached_body(const std::string& key,
                                                 const std::function<Json()>& render);
  void changed() { cache_.clear(); }
  // The connections reply does not change by itself: no proxied connection
  // moves bytes and no synthetic ones come and go.
  bool connections_settled(const Faults& faults) const {
    return connections_.empty() && !faults.churn;
  }

  // Where traffic to `host` goes in the current mode.
  Route route(const std::string& host, const std::string& ip) const;

  std::string add_connection(LiveConnection connection);
  LiveConnection* connection(const std::string& id);
  void remove_connection(const std::string& id);
  bool close_connection(const std::string& id);
  void close_all_connections();

  // Reopens the proxy ports after a change of mixed-port or listeners;
  // returns an error text.
  std::function<std::optional<std::string>()> reopen_ports;

  // Appends one line to "stand-in-journal.jsonl" in the home directory.
  void journal(const nlohmann::json& entry);

 private:
  Json proxy_entry(const std::string& name, const std::string& type) const;
  Json group_entry(const GroupEntry& group) const;
  Json history_of(const std::string& name) const;

  RuntimeConfig config_;
  std::filesystem::path config_file_;
  std::filesystem::path home_;
  FaultSource faults_;
  LogHub logs_;
  std::map<std::string, std::string, std::less<>> selected_;
  std::map<std::string, std::string, std::less<>> fixed_;
  std::map<std::string, std::vector<std::pair<std::string, std::uint32_t>>, std::less<>> history_;
  std::map<std::string, LiveConnection, std::less<>> connections_;
  std::uint64_t closed_upload_ = 0;
  std::uint64_t closed_download_ = 0;
  std::uint64_t next_connection_ = 1;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> cache_;
  std::uint64_t cache_generation_ = 0;
};

// The current time in the core's RFC 3339 form.
std::string now_text();

}  // namespace stand_in
