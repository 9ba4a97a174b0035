#pragma once

// Fault switches for tests, read from "stand-in-faults.json" beside the
// configuration file (or in the -d directory). The file is read again
// whenever it changes, so a test can switch faults while the core runs.
//
//   start_delay_ms      wait this long before opening any port
//   exit_code           exit at once with this status
//   exit_signal         end at once by this signal
//   validation          {"exit_code": N, "stdout": "...", "stderr": "..."}: -t refuses
//   slow                {"GET /configs": ms, "*": ms}: wait before answering
//   oversized           {"GET /proxies": {"bytes": N, "chunked": false}}: pad the reply
//                       body with blanks to N bytes (chunked: without a length)
//   delays              {"node": {"status": 200, "delay": 120, "wait_ms": 30, "hang": false}}:
//                       delay probe results; the answer comes after wait_ms, or never
//                       (hang: the connection stays open until the client closes it)
//   probe_wait_ms       {"min": 5, "max": 50}: the wait of every probe without one of its
//                       own, fixed per node name within the range
//   churn               {"count": N, "lifetime_ms": M, "upload_rate": B, "download_rate": B}:
//                       N synthetic connections at any time, each living M ms, the next one
//                       arriving as one leaves; the totals grow by the rates (bytes/s)
//   traffic_interval_ms the period of the GET traffic stream (1000 by default)
//   exit_while_running  {"code": N} or {"signal": S}: the running core ends on its own
//                       within a moment of the switch
//   reload_status       answer PUT configs with this status
//   reload_refused_containing  answer 400 to a PUT configs whose configuration text holds
//                       this text (other reloads, such as the one putting the old text
//                       back, are served)
//   patch_refused       {"mode": 500, "tun": 400}: answer a PATCH configs that sets this member
//                       with this status and change nothing
//   tun_ignored         true: accept PATCH configs {"tun": ...} but leave TUN as it was
//   drop_connections    close the next N controller connections unanswered
//   connections         extra entries of GET connections (JSON objects as sent)
//   log_lines           entries sent first on every GET logs stream
//   dns                 {"host": ["192.0.2.1", "2001:db8::1"]}: answers of GET dns/query
//
// While a fault file exists the stand-in also appends every accepted
// controller connection and request to "stand-in-journal.jsonl" in the -d
// directory (the secret masked), so that tests can see what was sent.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace stand_in {

struct DelayFault {
  int status = 200;
  std::uint32_t delay = 0;
  std::chrono::milliseconds wait{0};
  bool hang = false;
};

struct WaitRange {
  std::chrono::milliseconds min{0};
  std::chrono::milliseconds max{0};
};

struct ChurnFault {
  std::size_t count = 0;
  std::chrono::milliseconds lifetime{1000};
  std::uint64_t upload_rate = 0;  // bytes per second, all connections together
  std::uint64_t download_rate = 0;
};

struct OversizeFault {
  std::size_t bytes = 0;
  bool chunked = false;
};

struct Faults {
  std::chrono::milliseconds start_delay{0};
  std::optional<int> exit_code;
  std::optional<int> exit_signal;
  std::optional<int> validation_exit_code;
  std::string validation_stdout;
  std::string validation_stderr;
  std::map<std::string, std::chrono::milliseconds> slow;
  std::map<std::string, OversizeFault> oversized;
  std::map<std::string, DelayFault> delays;
  std::optional<int> reload_status;
  std::optional<std::string> reload_refused_containing;
  std::map<std::string, int> patch_refused;
  bool tun_ignored = false;
  int drop_connections = 0;
  nlohmann::ordered_json connections = nlohmann::ordered_json::array();
  nlohmann::ordered_json log_lines = nlohmann::ordered_json::array();
  std::map<std::string, std::vector<std::string>> dns;
  std::optional<WaitRange> probe_wait;
  std::optional<ChurnFault> churn;
  std::chrono::milliseconds traffic_interval{1000};
  std::optional<int> exit_running_code;
  std::optional<int> exit_running_signal;

  // The delay before answering "METHOD /path", if any.
  std::optional<std::chrono::milliseconds> slow_for(const std::string& route) const;
};

class FaultSource {
 public:
  FaultSource(std::filesystem::path config_file, std::filesystem::path home);

  // Whether a fault file exists (test runs always write one).
  bool present() const;
  // The current faults, read again when the file changed.
  const Faults& current();
  // Counts the changes of the file's content; a new content restarts the
  // connection drop count.
  std::uint64_t generation() const { return generation_; }

 private:
  // The file as it was when last read, and when that was: while it still
  // looks the same, and was read well after its last change (so that a
  // change within the same tick of the file system's clock cannot hide),
  // its content is known without reading it again. A fault file of
  // thousands of connections is read once, not on every request.
  struct Seen {
    std::size_t candidate = 0;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0, read_at_ns = 0;
    friend bool operator==(const Seen& a, const Seen& b) {
      return a.candidate == b.candidate && a.device == b.device && a.inode == b.inode &&
             a.size == b.size && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
    }
  };
  // The first candidate that exists, as it is now; none when none exists.
  std::optional<Seen> look() const;

  std::vector<std::filesystem::path> candidates_;
  std::optional<Seen> seen_;
  std::string last_text_;
  std::uint64_t generation_ = 0;
  Faults faults_;
};

}  // namespace stand_in
