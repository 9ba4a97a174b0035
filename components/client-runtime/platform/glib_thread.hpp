#pragma once

// A thread of its own for one user of GLib and GIO (GSettings, GDBus): it
// runs a GMainContext, pushed as the thread's default context, so that the
// objects the user creates deliver their signals and monitors there and
// never on the async runtime or the UI thread. Jobs are handed over and
// their results come back to the caller.

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace vantrell::runtime {

class GlibThread {
 public:
  // The thread starts with the first job.
  explicit GlibThread(std::string name);
  ~GlibThread();
  GlibThread(const GlibThread&) = delete;
  GlibThread& operator=(const GlibThread&) = delete;

  // Runs `job` on the thread and waits for its result. Blocking: call it
  // from the blocking pool (or any thread that may wait), never from the
  // async runtime. A job called from the thread itself runs at once.
  template <class F, class R = std::invoke_result_t<F&>>
  R call(F job) {
    if (on_thread()) return job();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    std::future<R> result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
  }

  bool on_thread() const;

  // What the thread runs; opaque outside glib_thread.cpp.
 public:
  struct State;

 private:
  void post(std::function<void()> job);

  std::unique_ptr<State> state_;
};

// The thread of the desktop's proxy settings (the system proxy switch and
// the downloads' system proxy lookup): one while anybody holds it, ended
// when the last holder lets go (so never after the program's exit
// handlers).
std::shared_ptr<GlibThread> proxy_settings_thread();

}  // namespace vantrell::runtime
