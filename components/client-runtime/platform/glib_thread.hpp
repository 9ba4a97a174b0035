#pragma once

// A thread of our own that runs a GLib main loop on its own GMainContext.
// GDBus delivers the results of asynchronous calls and its signals to the
// context that was the thread-default one when they were started, so every
// D-Bus user of the program starts its work from such a thread (through
// post()) and nothing of GLib ever runs on the Asio event loop.
//
// Stopping (the destructor) lets the callbacks that are already due run
// once more, so that operations their owners cancelled just before can
// complete, then joins the thread.

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace vantrell::runtime {

class GlibThread {
 public:
  GlibThread();
  ~GlibThread();
  GlibThread(const GlibThread&) = delete;
  GlibThread& operator=(const GlibThread&) = delete;

  GMainContext* context() const { return context_; }

  // Runs `work` on the thread, after what is already queued; never inline,
  // even when called from the thread itself.
  void post(std::function<void()> work) const;

  // Whether the caller runs on this thread.
  bool on_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();

  GMainContext* context_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Runs `work` on `context` (which must be iterated by some thread) after what
// is already queued there.
void post_to_context(GMainContext* context, std::function<void()> work);

}  // namespace vantrell::runtime
