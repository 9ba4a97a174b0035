#include "faults.hpp"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

namespace stand_in {

namespace {

// The switches of probe waits, synthetic connections, the traffic stream
// and the exit while running.
void parse_activity_faults(const nlohmann::ordered_json& j, Faults& f) {
  if (auto w = j.find("probe_wait_ms"); w != j.end() && w->is_object()) {
    f.probe_wait = WaitRange{std::chrono::milliseconds(w->value("min", 0)),
                             std::chrono::milliseconds(w->value("max", 0))};
  }
  if (auto c = j.find("churn"); c != j.end() && c->is_object()) {
    f.churn = ChurnFault{
        c->value("count", std::size_t{0}), std::chrono::milliseconds(c->value("lifetime_ms", 1000)),
        c->value("upload_rate", std::uint64_t{0}), c->value("download_rate", std::uint64_t{0})};
  }
  f.traffic_interval = std::chrono::milliseconds(j.value("traffic_interval_ms", 1000));
  if (auto e = j.find("exit_while_running"); e != j.end() && e->is_object()) {
    if (e->contains("code")) f.exit_running_code = (*e)["code"].get<int>();
    if (e->contains("signal")) f.exit_running_signal = (*e)["signal"].get<int>();
  }
}

Faults parse_faults(const std::string& text) {
  Faults f;
  if (text.empty()) return f;
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    std::cerr << "stand-in: ignoring unreadable fault file\n";
    return f;
  }
  f.start_delay = std::chrono::milliseconds(j.value("start_delay_ms", 0));
  if (j.contains("exit_code")) f.exit_code = j["exit_code"].get<int>();
  if (j.contains("exit_signal")) f.exit_signal = j["exit_signal"].get<int>();
  if (auto v = j.find("validation"); v != j.end() && v->is_object()) {
    f.validation_exit_code = v->value("exit_code", 1);
    f.validation_stdout = v->value("stdout", "");
    f.validation_stderr = v->value("stderr", "");
  }
  if (auto s = j.find("slow"); s != j.end() && s->is_object()) {
    for (auto& [route, ms] : s->items())
      f.slow[route] = std::chrono::milliseconds(ms.get<int>());
  }
  if (auto o = j.find("oversized"); o != j.end() && o->is_object()) {
    for (auto& [route, spec] : o->items()) {
      f.oversized[route] = {spec.value("bytes", std::size_t{0}), spec.value("chunked", false)};
    }
  }
  if (auto d = j.find("delays"); d != j.end() && d->is_object()) {
    for (auto& [node, spec] : d->items()) {
      f.delays[node] = {spec.value("status", 200), spec.value("delay", std::uint32_t{0}),
                        std::chrono::milliseconds(spec.value("wait_ms", 0)),
                        spec.value("hang", false)};
    }
  }
  if (j.contains("reload_status")) f.reload_status = j["reload_status"].get<int>();
  if (j.contains("reload_refused_containing"))
    f.reload_refused_containing = j["reload_refused_containing"].get<std::string>();
  if (auto p = j.find("patch_refused"); p != j.end() && p->is_object()) {
    for (auto& [member, status] : p->items())
      f.patch_refused[member] = status.get<int>();
  }
  f.tun_ignored = j.value("tun_ignored", false);
  f.drop_connections = j.value("drop_connections", 0);
  if (auto c = j.find("connections"); c != j.end() && c->is_array()) f.connections = *c;
  if (auto l = j.find("log_lines"); l != j.end() && l->is_array()) f.log_lines = *l;
  if (auto d = j.find("dns"); d != j.end() && d->is_object()) {
    for (auto& [host, list] : d->items())
      f.dns[host] = list.get<std::vector<std::string>>();
  }
  parse_activity_faults(j, f);
  return f;
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::optional<std::chrono::milliseconds> Faults::slow_for(const std::string& route) const {
  if (auto it = slow.find(route); it != slow.end()) return it->second;
  if (auto it = slow.find("*"); it != slow.end()) return it->second;
  return std::nullopt;
}

FaultSource::FaultSource(std::filesystem::path config_file, std::filesystem::path home) {
  static constexpr const char* kName = "stand-in-faults.json";
  candidates_.push_back(config_file.parent_path() / kName);
  candidates_.push_back(home / kName);
}

bool FaultSource::present() const {
  std::error_code ec;
  for (const auto& path : candidates_) {
    if (std::filesystem::exists(path, ec)) return true;
  }
  return false;
}

std::optional<FaultSource::Seen> FaultSource::look() const {
  auto nanoseconds = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    struct stat st {};
    if (::stat(candidates_[i].c_str(), &st) != 0) continue;
    Seen seen;
    seen.candidate = i;
    seen.device = st.st_dev;
    seen.inode = st.st_ino;
    seen.size = static_cast<std::uint64_t>(st.st_size);
    seen.modified_ns = nanoseconds(st.st_mtim);
    seen.changed_ns = nanoseconds(st.st_ctim);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    seen.read_at_ns = nanoseconds(now);
    return seen;
  }
  return std::nullopt;
}

const Faults& FaultSource::current() {
  constexpr std::int64_t kSettled = 1'000'000'000;  // 1 s in nanoseconds
  std::optional<Seen> now = look();
  if (now && seen_ && *now == *seen_ &&
      seen_->read_at_ns - std::max(seen_->modified_ns, seen_->changed_ns) >= kSettled) {
    return faults_;
  }
  seen_ = now;
  std::string text;
  if (now) text = read_all(candidates_[now->candidate]);
  if (text != last_text_) {
    ++generation_;
    try {
      faults_ = parse_faults(text);
    } catch (const std::exception& e) {
      std::cerr << "stand-in: ignoring fault file: " << e.what() << "\n";
      faults_ = Faults{};
    }
    last_text_ = std::move(text);
  }
  return faults_;
}

}  // namespace stand_in
