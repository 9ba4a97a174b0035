#pragma once

// The completion handler of one of our own asynchronous operations, kept
// until the operation ends. Completing it never runs the handler inline: the
// result is posted to the handler's own executor, whose work is counted while
// the handler waits, so that the caller's io_context does not run out of work
// under a waiting coroutine.
//
// Include only from sources (not headers): every operation built on it is
// instantiated where it is implemented.

#include <memory>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

namespace vantrell::core::detail {

template <class R>
class StoredHandler {
 public:
  StoredHandler() = default;

  template <class Handler>
  explicit StoredHandler(Handler&& handler)
      : impl_(std::make_unique<Impl<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {}

  explicit operator bool() const { return impl_ != nullptr; }

  // Posts `result` to the handler; this object is empty afterwards.
  void complete(R result) {
    std::unique_ptr<Base> impl = std::move(impl_);
    if (impl) impl->complete(std::move(result));
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void complete(R result) = 0;
  };

  template <class Handler>
  struct Impl final : Base {
    explicit Impl(Handler h)
        : handler(std::move(h)),
          work(boost::asio::make_work_guard(boost::asio::get_associated_executor(handler))) {}

    void complete(R result) override {
      auto executor = work.get_executor();
      boost::asio::post(executor, [h = std::move(handler), r = std::move(result),
                                   w = std::move(work)]() mutable { std::move(h)(std::move(r)); });
    }

    Handler handler;
    boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> work;
  };

  std::unique_ptr<Base> impl_;
};

}  // namespace vantrell::core::detail
