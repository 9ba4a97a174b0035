#pragma once

// A thread of our own that runs a GLib main loop on its own GMainContext,
// pushed as the thread's default context. GDBus and GSettings deliver their
// asynchronous results, signals and monitors to the context that was the
// thread-default one when they were started, so every user of GLib starts
// its work from such a thread (through post() or call()) and nothing of
// GLib ever runs on the Asio event loop or the UI thread.
//
// Stopping (the destructor) lets the callbacks that are already due run
// once more, so that operations their owners cancelled just before can
// complete, then joins the thread.

#include <gio/gio.h>

#include <atomic>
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
  explicit GlibThread(std::string name = "glib");
  ~GlibThread();
  GlibThread(const GlibThread&) = delete;
  GlibThread& operator=(const GlibThread&) = delete;

  GMainContext* context() const { return context_; }

  // Runs `work` on the thread, after what is already queued; never inline,
  // even when called from the thread itself.
  void post(std::function<void()> work) const;

  // Runs `job` on the thread and waits for its result. Blocking: call it
  // from the blocking pool (or any thread that may wait), never from the
  // async runtime. A job called from the thread itself runs at once.
  template <class F, class R = std::invoke_result_t<F&>>
  R call(F job) const {
    if (on_thread()) return job();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    std::future<R> result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
  }

  // Whether the caller runs on this thread.
  bool on_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

  const std::string& name() const { return name_; }

 private:
  void run();

  std::string name_;
  GMainContext* context_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Runs `work` on `context` (which must be iterated by some thread) after what
// is already queued there.
void post_to_context(GMainContext* context, std::function<void()> work);

// The thread of the desktop's proxy settings (the system proxy switch and
// the downloads' system proxy lookup): one while anybody holds it, ended
// when the last holder lets go (so never after the program's exit
// handlers).
std::shared_ptr<GlibThread> proxy_settings_thread();

}  // namespace vantrell::runtime
