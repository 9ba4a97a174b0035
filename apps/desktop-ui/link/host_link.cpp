#include "desktop-ui/link/host_link.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <malloc.h>

#include <mutex>
#include <string>

#include "desktop-protocol/framing/frame_io.hpp"
#include "desktop-ui/dispatch/host_dispatch.hpp"

namespace vantrell::ui {

namespace {

struct PostGate {
  std::mutex mutex;
  bool open = false;
};

PostGate& post_gate() {
  static PostGate gate;
  return gate;
}

}  // namespace

void host_writer_thread(UiReceiver receiver, int fd) {
  while (auto message = receiver.receive()) {
    auto payload = protocol::encode_ui_message(*message);
    if (!payload) {
      const protocol::UiMessage error =
          protocol::ui_message::UiError{std::string("界面操作数据过大：") + payload.error().text()};
      payload = protocol::encode_ui_message(error);
      if (!payload) continue;
    }
    if (!protocol::write_desktop_frame(fd, *payload)) return;
  }
}

void host_reader_thread(int fd) {
  while (true) {
    auto frame = protocol::read_desktop_frame(fd);
    if (!frame || !*frame) {
      post_quit();
      return;
    }
    auto job = std::make_unique<HostFrameJob>();
    job->payload = std::move(**frame);
    auto applied = job->applied.get_future();
    if (!post_host_frame(std::move(job))) return;
    try {
      applied.get();
    } catch (const std::future_error&) {
      return;  // dropped unrun: the event loop is gone
    }
  }
}

void open_ui_post_gate() {
  const std::lock_guard lock(post_gate().mutex);
  post_gate().open = true;
}

void close_ui_post_gate() {
  const std::lock_guard lock(post_gate().mutex);
  post_gate().open = false;
}

bool post_to_ui(std::function<void()> task) {
  const std::lock_guard lock(post_gate().mutex);
  auto* app = QCoreApplication::instance();
  if (!post_gate().open || app == nullptr) return false;
  return QMetaObject::invokeMethod(
      app, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

bool post_host_frame(std::unique_ptr<HostFrameJob> job) {
  // Shared so that the posted call is copyable; dropping the call unrun
  // drops the job and breaks its promise.
  std::shared_ptr<HostFrameJob> shared(std::move(job));
  return post_to_ui([shared] { run_host_frame_job(*shared); });
}

void run_host_frame_job(HostFrameJob& job) {
  dispatch_host_frame(job.payload);
  job.applied.set_value();
}

void post_quit() {
  post_to_ui([] { QCoreApplication::exit(0); });
}

void post_heap_trim() {
  post_to_ui(trim_heap);
}

void trim_heap() {
  ::malloc_trim(0);
}

}  // namespace vantrell::ui
