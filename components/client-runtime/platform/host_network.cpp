#include "client-runtime/platform/host_network.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "client-runtime/platform/host_text.hpp"
#include "client-runtime/platform/ipv6_uplink.hpp"
#include "client-runtime/process/output_text.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using core::JsonValue;
using Clock = std::chrono::steady_clock;

namespace {

std::optional<std::string> read_link(const fs::path& path) {
  std::string target(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// Decimal with an optional leading "+", fitting 32 bits.
std::optional<std::uint32_t> parse_pid(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The effective uid: the second number of the "Uid:" line.
std::optional<std::uint32_t> status_uid(const fs::path& process) {
  auto status = read_small_file(process / "status");
  if (!status) return std::nullopt;
  for (std::string_view line : split_text_lines(*status)) {
    if (!line.starts_with("Uid:")) continue;
    std::vector<std::string_view> fields = split_white_space(line.substr(4));
    if (fields.size() < 2) return std::nullopt;
    return parse_pid(fields[1]);
  }
  return std::nullopt;
}

// Field 22 of the "stat" line: the start time in clock ticks.
std::optional<std::string> start_ticks(const fs::path& process) {
  auto stat = read_small_file(process / "stat");
  if (!stat) return std::nullopt;
  std::size_t paren = stat->rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  std::vector<std::string_view> rest = split_white_space(std::string_view(*stat).substr(paren + 1));
  if (rest.size() < 20) return std::nullopt;
  return std::string(rest[19]);
}

std::optional<std::string> fdinfo_interface(const fs::path& process, const std::string& fd) {
  auto info = read_small_file(process / "fdinfo" / fd);
  if (!info) return std::nullopt;
  for (std::string_view line : split_text_lines(*info)) {
    if (line.starts_with("iff:")) return std::string(trim_ascii(line.substr(4)));
  }
  return std::string();
}

JsonValue holders_unavailable(std::string_view reason, bool all_users, JsonValue interfaces) {
  JsonValue::Object object;
  object.emplace("interfaces", std::move(interfaces));
  object.emplace("reason", JsonValue(reason));
  object.emplace("scope", JsonValue(tun_holder_scope_name(all_users)));
  object.emplace("state", JsonValue("unavailable"));
  return JsonValue(std::move(object));
}

bool observed_tun(const JsonValue* route) {
  if (!route) return false;
  const JsonValue* state = route->find("state");
  const JsonValue* kind = route->find("kind");
  return state && state->is_string() && state->as_string() == "observed" && kind &&
         kind->is_string() && kind->as_string() == "tun";
}

struct FactsJob {
  JsonValue facts;
  bool all_users = false;
  HostPaths paths;

  std::optional<JsonValue> operator()() const {
    try {
      JsonValue completed = linux_network_facts(facts, all_users, paths);
      completed.as_object().insert_or_assign("ipv6_uplink", ipv6_uplink_state(paths));
      return completed;
    } catch (...) {
      return std::nullopt;
    }
  }
};

}  // namespace

std::string_view tun_holder_scope_name(bool all_users) {
  return all_users ? "all_users" : "current_user";
}

const JsonValue* uid_sample_family(const JsonValue& facts, std::string_view family) {
  const JsonValue* samples = facts.find("tcp_uid_samples");
  if (!samples) return facts.find(family);
  const JsonValue* observer = facts.find("observer_uid");
  if (!observer || !observer->is_number() || !samples->is_array() || samples->as_array().empty())
    return nullptr;
  for (const JsonValue& sample : samples->as_array()) {
    const JsonValue* uid = sample.find("uid");
    const JsonValue* protocol = sample.find("protocol");
    const JsonValue* port = sample.find("destination_port");
    if (uid && *uid == *observer && protocol && protocol->is_string() &&
        protocol->as_string() == "tcp" && port && port->is_unsigned() && port->as_unsigned() == 443)
      return sample.find(family);
  }
  return nullptr;
}

JsonValue scan_tun_holders(const fs::path& proc, const std::vector<std::string>& names,
                           std::chrono::milliseconds budget, std::uint32_t euid, bool all_users) {
  const auto start = Clock::now();
  auto out_of_time = [&] { return Clock::now() - start >= budget; };
  std::map<std::string, JsonValue::Array> holders;
  JsonValue::Object empty_interfaces;
  for (const std::string& name : names) {
    holders[name];
    empty_interfaces.emplace(name, JsonValue(JsonValue::Array{}));
  }

  std::optional<std::string> own_namespace = read_link(proc / "self" / "ns" / "net");
  if (!own_namespace)
    return holders_unavailable("network_namespace_unavailable", all_users,
                               JsonValue(empty_interfaces));
  DIR* dir = ::opendir(proc.c_str());
  if (!dir)
    return holders_unavailable("processes_unavailable", all_users, JsonValue(empty_interfaces));

  bool complete = true;
  std::uint64_t skipped = 0;
  std::size_t processes = 0;
  std::size_t descriptors = 0;
  bool stop = false;
  while (!stop) {
    if (out_of_time()) {
      complete = false;
      break;
    }
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) complete = false;
      break;
    }
    std::optional<std::uint32_t> pid = parse_pid(entry->d_name);
    if (!pid) continue;
    if (++processes > kTunHolderProcessLimit) {
      complete = false;
      break;
    }
    const fs::path process = proc / entry->d_name;
    std::optional<std::uint32_t> uid = status_uid(process);
    if (!uid) {
      complete = false;
      continue;
    }
    if (!all_users && *uid != euid) {
      ++skipped;
      continue;
    }
    std::optional<std::string> ns = read_link(process / "ns" / "net");
    if (!ns) {
      complete = false;
      continue;
    }
    if (*ns != *own_namespace) continue;
    std::optional<std::string> ticks = start_ticks(process);
    if (!ticks) {
      complete = false;
      continue;
    }
    DIR* fds = ::opendir((process / "fd").c_str());
    if (!fds) {
      complete = false;
      continue;
    }
    std::vector<std::string> recorded;
    while (dirent* fd = ::readdir(fds)) {
      if (std::string_view(fd->d_name) == "." || std::string_view(fd->d_name) == "..") continue;
      if (++descriptors > kTunHolderDescriptorLimit || out_of_time()) {
        complete = false;
        stop = true;
        break;
      }
      std::optional<std::string> target = read_link(process / "fd" / fd->d_name);
      if (!target) {
        complete = false;
        continue;
      }
      if (*target != "/dev/net/tun") continue;
      std::optional<std::string> name = fdinfo_interface(process, fd->d_name);
      if (!name) {
        complete = false;
        continue;
      }
      if (!name->empty() && holders.contains(*name) &&
          std::find(recorded.begin(), recorded.end(), *name) == recorded.end())
        recorded.push_back(*name);
    }
    ::closedir(fds);
    if (recorded.empty()) continue;

    // The same process still: a pid reused meanwhile must not be listed.
    if (start_ticks(process) != ticks || read_link(process / "ns" / "net") != own_namespace ||
        status_uid(process) != uid) {
      complete = false;
      continue;
    }
    JsonValue comm;
    if (auto text = read_small_file(process / "comm"))
      comm = JsonValue(std::string(trim_ascii(*text)));
    for (const std::string& name : recorded) {
      JsonValue::Object record;
      record.emplace("evidence", JsonValue("tun_fdinfo"));
      record.emplace("pid", JsonValue(static_cast<std::uint64_t>(*pid)));
      record.emplace("process", comm);
      record.emplace("start_ticks", JsonValue(*ticks));
      record.emplace("uid", JsonValue(static_cast<std::uint64_t>(*uid)));
      holders[name].emplace_back(std::move(record));
    }
  }
  ::closedir(dir);

  JsonValue::Object interfaces;
  for (auto& [name, list] : holders) {
    std::stable_sort(list.begin(), list.end(), [](const JsonValue& a, const JsonValue& b) {
      return a.find("pid")->as_unsigned() < b.find("pid")->as_unsigned();
    });
    interfaces.emplace(name, JsonValue(std::move(list)));
  }
  JsonValue::Object object;
  object.emplace("interfaces", JsonValue(std::move(interfaces)));
  object.emplace("namespace", JsonValue(*own_namespace));
  object.emplace("scope", JsonValue(tun_holder_scope_name(all_users)));
  object.emplace("skipped_other_users", JsonValue(skipped));
  object.emplace("state", JsonValue(complete ? "complete" : "partial"));
  return JsonValue(std::move(object));
}

JsonValue linux_network_facts(JsonValue facts, bool all_users, const HostPaths& paths) {
  JsonValue::Object& object = facts.as_object();
  std::optional<std::string> ns = read_link(paths.proc / "self" / "ns" / "net");
  object.insert_or_assign("network_namespace", ns ? JsonValue(utf8_lossy(*ns)) : JsonValue());
  std::vector<std::string> names;
  for (const JsonValue* candidate : {facts.find("ipv4"), uid_sample_family(facts, "ipv4"),
                                     facts.find("ipv6"), uid_sample_family(facts, "ipv6")}) {
    if (!observed_tun(candidate)) continue;
    const JsonValue* name = candidate->find("interface");
    if (name && name->is_string() &&
        std::find(names.begin(), names.end(), name->as_string()) == names.end())
      names.push_back(name->as_string());
  }
  if (names.empty()) return facts;
  JsonValue holders = scan_tun_holders(paths.proc, names, kTunHolderBudget, ::geteuid(), all_users);
  facts.as_object().insert_or_assign("tun_holders", std::move(holders));
  return facts;
}

asio::awaitable<JsonValue> inspect_host_network(bool all_users, core::BlockingPool& pool,
                                                HostInspection where) {
  const std::uint32_t euid = ::geteuid();
  RouteProbes probes = co_await join_route_probes(where.ip, euid);
  JsonValue::Object object;
  object.emplace("holder_scope", JsonValue(tun_holder_scope_name(all_users)));
  object.emplace("ipv4", std::move(probes.ipv4));
  object.emplace("ipv6", std::move(probes.ipv6));
  object.emplace("observer_uid", JsonValue(static_cast<std::uint64_t>(euid)));
  object.emplace("scope", JsonValue("current_network_namespace"));
  object.emplace("tcp_uid_samples", JsonValue(JsonValue::Array{std::move(probes.uid_sample)}));
  JsonValue facts(std::move(object));

  FactsJob job{facts, all_users, where.paths};
  std::optional<JsonValue> completed = co_await core::run_blocking(pool, std::move(job));
  if (completed) co_return std::move(*completed);
  JsonValue::Object holders;
  holders.emplace("reason", JsonValue("owner_query_failed"));
  holders.emplace("scope", JsonValue(tun_holder_scope_name(all_users)));
  holders.emplace("state", JsonValue("unavailable"));
  facts.as_object().insert_or_assign("tun_holders", JsonValue(std::move(holders)));
  co_return facts;
}

asio::awaitable<JsonValue> host_network_refresh(core::BlockingPool& pool) {
  HostInspection host;
  co_return co_await inspect_host_network(false, pool, std::move(host));
}

}  // namespace vantrell::runtime
