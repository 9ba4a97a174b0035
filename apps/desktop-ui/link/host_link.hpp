#pragma once

// The two pipe threads of the UI process and the hand-over to the UI thread.
//
// The writer turns queued `UiMessage`s into frames on the host's pipe. The
// reader reads one host frame, posts it to the UI thread and waits until the
// UI thread has applied it before it reads the next: exactly one host frame
// is ever in flight, so frames are applied in order and a slow UI makes the
// host's writes block. Worker threads reach the UI thread only through
// `post_to_ui`, which refuses once the event loop is gone.

#include <functional>
#include <future>
#include <memory>

#include "desktop-protocol/codec/protocol_error.hpp"
#include "desktop-ui/link/ui_channel.hpp"

namespace vantrell::ui {

// Writes every queued message as one frame to `fd`, in queue order, until
// every sender is gone or a write fails (the rest of the queue is dropped).
// A message that cannot be encoded is replaced by a `UiError`
// "界面操作数据过大：" + the encoding error.
void host_writer_thread(UiReceiver receiver, int fd);

// Reads host frames from `fd` and has the UI thread dispatch each one,
// waiting for its acknowledgement. End of input or a read error asks the
// event loop to quit; a refused post or a job dropped unrun ends the thread.
void host_reader_thread(int fd);

// One host frame on its way to the UI thread. The promise is fulfilled once
// the frame has been dispatched; a job dropped unrun breaks it.
struct HostFrameJob {
  protocol::Bytes payload;
  std::promise<void> applied;
};

// The event loop accepts posts only between these two calls (UI thread).
void open_ui_post_gate();
void close_ui_post_gate();

// Runs `task` on the UI thread's event loop; false when refused.
bool post_to_ui(std::function<void()> task);

bool post_host_frame(std::unique_ptr<HostFrameJob> job);
void run_host_frame_job(HostFrameJob& job);
void post_quit();
void post_heap_trim();

// Returns freed heap memory to the system.
void trim_heap();

}  // namespace vantrell::ui
