// The main window of the UI process, offscreen with the software renderer:
//   BM_FirstFrameAfterFirstSnapshot  from creating the window with the first
//                                    snapshot (a fixture) to its first frame
//                                    on screen (goal: under 300 ms)
//   BM_PageSwitchFrames              one page switch per iteration, each one
//                                    snapshot whose page differs, timed to the
//                                    frame that shows it (goal: no frame over
//                                    16 ms)
// Frames are counted with the window's frameSwapped signal. Besides the wall
// time, each benchmark reports the UI thread's own CPU time for the same
// span ("cpu" counters): on a busy machine the wall time also holds the
// time the thread waited for a processor and the renderer's idle pause
// before a requested frame, while the CPU time is what the frame costs.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "client-ui/window/main_window.hpp"
#include "desktop-ui/binding/snapshot_binding.hpp"
#include "snapshot_fixture.hpp"

namespace {

using vantrell::ui::MainWindow;

vantrell::protocol::ContractSnapshot fixture_snapshot() {
  const std::filesystem::path dir(VANTRELL_FIXTURE_DIR);
  std::vector<std::string> problems;
  auto snapshot = vantrell::ui::testing::snapshot_from(
      {dir / "main-window.snapshot", dir / "main-window.zh.snapshot", dir / "light.snapshot"},
      problems);
  for (const auto& problem : problems)
    std::fprintf(stderr, "fixture: %s\n", problem.c_str());
  if (!problems.empty()) std::abort();
  return snapshot;
}

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs the event loop until the window swapped a frame; false after 10 s.
bool wait_for_frame(QQuickWindow& window) {
  QEventLoop loop;
  bool swapped = false;
  auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
    swapped = true;
    loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  QObject::disconnect(connection);
  return swapped;
}

struct ShownWindow {
  std::shared_ptr<MainWindow> window;
  vantrell::ui::UiModels models;
};

ShownWindow show_window(const vantrell::protocol::ContractSnapshot& snapshot) {
  ShownWindow shown;
  auto created = MainWindow::create();
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().toStdString().c_str());
    std::abort();
  }
  shown.window = *created;
  vantrell::ui::AppState& state = *vantrell::ui::app_state_global(*shown.window);
  shown.models = vantrell::ui::install_snapshot_models(state);
  vantrell::ui::bind_snapshot(snapshot, state, shown.models);
  vantrell::ui::apply_theme_pack(snapshot, *shown.window, std::nullopt);
  shown.window->handle()->resize(1100, 720);
  (void)shown.window->show();
  return shown;
}

void BM_FirstFrameAfterFirstSnapshot(benchmark::State& state) {
  const auto snapshot = fixture_snapshot();
  double slowest_cpu_ms = 0;
  double total_cpu_ms = 0;
  std::int64_t windows = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    const double cpu_start = thread_cpu_ms();
    ShownWindow shown = show_window(snapshot);
    if (!wait_for_frame(*shown.window->handle())) state.SkipWithError("no frame");
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    const double cpu = thread_cpu_ms() - cpu_start;
    slowest_cpu_ms = std::max(slowest_cpu_ms, cpu);
    total_cpu_ms += cpu;
    ++windows;
    state.PauseTiming();
    shown.window.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["cpu_mean_ms"] = windows > 0 ? total_cpu_ms / static_cast<double>(windows) : 0;
  state.counters["cpu_slowest_ms"] = slowest_cpu_ms;
}
BENCHMARK(BM_FirstFrameAfterFirstSnapshot)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_PageSwitchFrames(benchmark::State& state) {
  auto snapshot = fixture_snapshot();
  ShownWindow shown = show_window(snapshot);
  QQuickWindow& window = *shown.window->handle();
  vantrell::ui::AppState& app_state = *vantrell::ui::app_state_global(*shown.window);
  wait_for_frame(window);

  double slowest_ms = 0;
  double total_ms = 0;
  double slowest_cpu_ms = 0;
  double total_cpu_ms = 0;
  std::int64_t frames = 0;
  int page = snapshot.current_page;
  for (auto _ : state) {
    page = (page + 1) % 10;
    snapshot.current_page = page;
    QElapsedTimer timer;
    timer.start();
    const double cpu_start = thread_cpu_ms();
    vantrell::ui::bind_snapshot(snapshot, app_state, shown.models);
    shown.window->handle()->update();
    if (!wait_for_frame(window)) state.SkipWithError("no frame");
    const double cpu = thread_cpu_ms() - cpu_start;
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    state.SetIterationTime(ms / 1e3);
    slowest_ms = std::max(slowest_ms, ms);
    total_ms += ms;
    slowest_cpu_ms = std::max(slowest_cpu_ms, cpu);
    total_cpu_ms += cpu;
    ++frames;
  }
  const double count = frames > 0 ? static_cast<double>(frames) : 1;
  state.counters["wall_slowest_ms"] = slowest_ms;
  state.counters["wall_mean_ms"] = total_ms / count;
  state.counters["cpu_slowest_ms"] = slowest_cpu_ms;
  state.counters["cpu_mean_ms"] = total_cpu_ms / count;
}
BENCHMARK(BM_PageSwitchFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
