// The desktop program's start: the time from starting `vantrell` to the
// UI's first drawn frame (offscreen, the stand-in core as the core), and
// the resident memory of the program and of its UI once both are idle.
// Each repetition starts a fresh installation; read the medians.
//
// The UI relay sits between the two programs to see the first frame; it
// copies whole frames and adds no measurable time.

#include <benchmark/benchmark.h>

#include <fstream>
#include <thread>

#include "desktop_run.hpp"

namespace {

using namespace vantrell::desktop::testing;

// Resident memory in MiB from /proc/PID/status.
double resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

// The children of every thread of the process (the program starts its UI
// from a thread of its runtime).
std::vector<pid_t> children(pid_t pid) {
  std::vector<pid_t> out;
  const std::filesystem::path tasks("/proc/" + std::to_string(pid) + "/task");
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream file(task.path() / "children");
    pid_t child = 0;
    while (file >> child)
      out.push_back(child);
  }
  return out;
}

std::string command_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

void BM_StartToFirstFrame(benchmark::State& state) {
  double host_mib = 0;
  double ui_mib = 0;
  for (auto _ : state) {
    DesktopInstall install;
    RelayServer relays(install.socket());
    const auto started = std::chrono::steady_clock::now();
    auto program = install.start({}, {{"VANTRELL_UI_RELAY_EXEC", VANTRELL_DESKTOP_UI_PROGRAM},
                                      {"QT_QPA_PLATFORM", "offscreen"}});
    auto ui = relays.accept();
    if (!ui || !ui->next_ui_of<um::WindowMetrics>()) {
      state.SkipWithError("the UI drew no frame");
      return;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    state.SetIterationTime(elapsed.count());

    // Idle: the core started and nothing happens for a while.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    host_mib = resident_mib(program->pid());
    for (pid_t relay : children(program->pid())) {
      if (command_of(relay) != "vantrell-deskto") continue;
      for (pid_t real_ui : children(relay))
        ui_mib = resident_mib(real_ui);
    }
    um::UserAction quit;
    quit.serial = 1;
    quit.code = vantrell::protocol::UiAction::request_quit;
    ui->send(quit);
    program->wait_exit();
  }
  state.counters["host_rss_mib"] = host_mib;
  state.counters["ui_rss_mib"] = ui_mib;
}
BENCHMARK(BM_StartToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
