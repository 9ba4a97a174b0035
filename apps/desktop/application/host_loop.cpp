#include "desktop/application/host_loop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>

namespace vantrell::desktop {

namespace {

boost::asio::awaitable<bool> deliver(HostLoopSender sender, std::shared_ptr<WakeSignal> gone,
                                     AppEvent event) {
  if (sender.send(HostEventMessage{std::move(event)})) co_return true;
  gone->raise();
  co_return false;
}

}  // namespace

HostLoopSender::HostLoopSender(std::shared_ptr<detail::HostMailbox> mailbox)
    : mailbox_(std::move(mailbox)) {
  const std::lock_guard lock(mailbox_->mutex);
  ++mailbox_->senders;
}

HostLoopSender::HostLoopSender(const HostLoopSender& other) : HostLoopSender(other.mailbox_) {}

HostLoopSender& HostLoopSender::operator=(const HostLoopSender& other) {
  if (this != &other) *this = HostLoopSender(other);
  return *this;
}

HostLoopSender::HostLoopSender(HostLoopSender&& other) noexcept
    : mailbox_(std::move(other.mailbox_)) {}

HostLoopSender& HostLoopSender::operator=(HostLoopSender&& other) noexcept {
  if (this != &other) {
    release();
    mailbox_ = std::move(other.mailbox_);
  }
  return *this;
}

HostLoopSender::~HostLoopSender() {
  release();
}

void HostLoopSender::release() {
  if (!mailbox_) return;
  bool last = false;
  {
    const std::lock_guard lock(mailbox_->mutex);
    last = --mailbox_->senders == 0;
  }
  if (last) mailbox_->wake.raise();
  mailbox_.reset();
}

bool HostLoopSender::send(HostLoopMessage message) const {
  {
    const std::lock_guard lock(mailbox_->mutex);
    if (mailbox_->receiver_gone) return false;
    mailbox_->queue.push_back(std::move(message));
  }
  mailbox_->wake.raise();
  return true;
}

HostLoopReceiver::~HostLoopReceiver() {
  if (!mailbox_) return;
  std::deque<HostLoopMessage> dropped;
  {
    const std::lock_guard lock(mailbox_->mutex);
    mailbox_->receiver_gone = true;
    dropped.swap(mailbox_->queue);
  }
}

std::optional<HostLoopMessage> HostLoopReceiver::try_receive() {
  const std::lock_guard lock(mailbox_->mutex);
  if (mailbox_->queue.empty()) return std::nullopt;
  HostLoopMessage message = std::move(mailbox_->queue.front());
  mailbox_->queue.pop_front();
  return message;
}

bool HostLoopReceiver::finished() {
  const std::lock_guard lock(mailbox_->mutex);
  return mailbox_->queue.empty() && mailbox_->senders == 0;
}

boost::asio::awaitable<std::optional<HostLoopMessage>> HostLoopReceiver::receive() {
  for (;;) {
    if (auto message = try_receive()) co_return message;
    if (finished()) co_return std::nullopt;
    co_await mailbox_->wake.wait();
  }
}

HostLoopChannel make_host_loop_channel() {
  auto mailbox = std::make_shared<detail::HostMailbox>();
  return HostLoopChannel{HostLoopSender(mailbox), HostLoopReceiver(mailbox)};
}

boost::asio::awaitable<void> forward_task_events(HostLoopSender sender, Task task) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto scope = std::make_shared<TaskScope>(TaskScope{sender});
  auto gone = std::make_shared<WakeSignal>();
  Emit<AppEvent> emit = [sender, gone](AppEvent event) {
    return deliver(sender, gone, std::move(event));
  };
  co_await (std::move(task).run(std::move(scope), std::move(emit)) || gone->wait());
}

void run_task(const TaskRunner& runner, Task task) {
  if (task.is_none()) return;
  // One strand per task: the members of a merge take turns, so a task's own
  // bookkeeping needs no lock.
  boost::asio::co_spawn(boost::asio::make_strand(runner.executor),
                        forward_task_events(runner.sender, std::move(task)), boost::asio::detached);
}

std::string_view startup_event_kind(const AppEvent& event) {
  if (std::holds_alternative<CoreReady>(event)) return "core_ready";
  if (std::holds_alternative<BackendReplyEvent>(event)) return "backend_reply";
  if (std::holds_alternative<ShowWindow>(event)) return "show_window";
  if (std::holds_alternative<TrayCommandEvent>(event)) return "tray_command";
  if (const auto* window = std::get_if<WindowEvent>(&event)) {
    switch (window->kind) {
      case WindowEventKind::opened:
        return "window_opened";
      case WindowEventKind::focused:
        return "window_focused";
      case WindowEventKind::closed:
        return "window_close";
      default:
        return "tick";
    }
  }
  return "tick";
}

}  // namespace vantrell::desktop
