#pragma once

// Test support: runs the stand-in core as a child process with a generated
// configuration in a temporary directory, on free ports of 127.0.0.1.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client-core/codec/json_value.hpp"

namespace vantrell::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// How long a test waits for something that is bound to happen: long enough
// for a loaded machine running the sanitizer build, so that only a real fault
// runs into it.
inline constexpr std::chrono::milliseconds kPatience{60'000};

// A TCP port of 127.0.0.1 that was free a moment ago, below the range the
// kernel picks from for outgoing connections, and never handed to another
// test process running at the same time.
std::uint16_t free_port();

// Whether something accepts TCP connections on 127.0.0.1:`port` now.
bool accepts_connections(std::uint16_t port);

// Polls `condition` until it holds (true) or `patience` has passed (false).
bool wait_for(const std::function<bool()>& condition,
              std::chrono::milliseconds patience = kPatience);

void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

// How a child process ended.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
};

// Runs `program` with `args`, waits for it and returns its status and what it
// wrote to standard output and standard error.
struct RunResult {
  ExitStatus status;
  std::string out;
  std::string err;
};
RunResult run_to_end(const std::string& program, const std::vector<std::string>& args);

class StandInCore {
 public:
  struct Options {
    std::string secret = "test-secret";
    // Extra YAML appended to the generated configuration (proxies, groups,
    // rules, dns, ...). The generated part sets the controller, the secret
    // and the mixed port.
    std::string body;
    std::string faults;  // stand-in-faults.json; "{}" when empty
    bool wait_until_ready = true;
  };

  explicit StandInCore(Options options);
  ~StandInCore();
  StandInCore(const StandInCore&) = delete;
  StandInCore& operator=(const StandInCore&) = delete;

  std::uint16_t controller_port() const { return controller_port_; }
  std::uint16_t mixed_port() const { return mixed_port_; }
  const std::string& secret() const { return options_.secret; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path config_file() const { return dir_.path() / "config.yaml"; }
  // The configuration text it was started with.
  std::string config_text() const;

  // Replaces the fault switches; the stand-in reads them on its next request.
  void set_faults(const std::string& json);
  // The request journal: one JSON object per accepted connection and request.
  std::vector<core::JsonValue> journal() const;
  // How many controller connections were accepted so far.
  std::size_t accepted_connections() const;
  // The requests seen so far ("event": "request").
  std::vector<core::JsonValue> requests() const;

  // Waits until the controller answers; false if the process ended first
  // or kPatience passed.
  bool wait_until_ready();
  // Waits for the process to end (after kPatience it is killed).
  ExitStatus wait();
  // Asks the process to stop (SIGTERM) and waits for it.
  ExitStatus stop();
  // The process's output so far.
  std::string output() const;

 private:
  Options options_;
  TempDir dir_;
  std::uint16_t controller_port_ = 0;
  std::uint16_t mixed_port_ = 0;
  pid_t pid_ = -1;
  std::optional<ExitStatus> ended_;
};

std::string stand_in_program();

}  // namespace vantrell::testing
