#pragma once

// One asynchronous GLib operation awaited by an Asio coroutine. The work
// starts on a GlibThread and ends by finish(); the result is posted to the
// awaiting coroutine's executor. When the coroutine's cancellation slot fires
// (a time limit that won a race, a task that is dropped) the coroutine
// resumes at once with the given cancelled value and the operation's
// GCancellable is cancelled, so the GLib side lets go of what it holds; a
// later finish() does nothing.
//
// Include only from sources: every operation built on it is instantiated
// where it is implemented.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/async/stored_handler.hpp"
#include "client-runtime/platform/glib_thread.hpp"

namespace vantrell::runtime {

template <class T>
class GlibOperation {
 public:
  GlibOperation() : cancellable_(g_cancellable_new()) {}
  ~GlibOperation() { g_object_unref(cancellable_); }
  GlibOperation(const GlibOperation&) = delete;
  GlibOperation& operator=(const GlibOperation&) = delete;

  // Cancelled once the awaiting side has gone; pass it to every GIO call.
  GCancellable* cancellable() const { return cancellable_; }

  // Delivers the result; true for the first call, false afterwards.
  bool finish(T value) {
    std::lock_guard lock(mutex_);
    if (!handler_) return false;
    handler_.complete(std::move(value));
    return true;
  }

  bool finished() const {
    std::lock_guard lock(mutex_);
    return !handler_;
  }

  template <class Handler>
  void attach(Handler&& handler) {
    handler_ = core::detail::StoredHandler<T>(std::forward<Handler>(handler));
  }

 private:
  mutable std::mutex mutex_;
  core::detail::StoredHandler<T> handler_;
  GCancellable* cancellable_;
};

// Starts `start` on `thread` with a new operation and waits for its result.
template <class T>
boost::asio::awaitable<T> run_on_glib(const GlibThread& thread,
                                      std::function<void(std::shared_ptr<GlibOperation<T>>)> start,
                                      T cancelled) {
  auto operation = std::make_shared<GlibOperation<T>>();
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(
      [&thread, &start, &operation, &cancelled](auto handler) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        operation->attach(std::move(handler));
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr(operation),
                       value = std::move(cancelled)](boost::asio::cancellation_type) {
            if (auto op = weak.lock(); op && op->finish(value))
              g_cancellable_cancel(op->cancellable());
          });
        }
        thread.post([start = std::move(start), op = operation] { start(op); });
      },
      boost::asio::use_awaitable);
}

}  // namespace vantrell::runtime
