#pragma once

// The desktop program's side of one UI process's pipes: a reader task that
// decodes the UI's frames and posts them to the host, and a writer task that
// drains the UI's outbox (a command queue with strict priority over a
// single-value snapshot slot) into frames. Both run on the host's Asio runtime
// and live exactly as long as the UI process's pipes; a new UI process gets a
// new reader, writer and outbox.
//
// Writing to a pipe whose reader has gone raises SIGPIPE: the program that runs
// these tasks ignores SIGPIPE, so that a broken pipe is a write error that ends
// the writer.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "desktop-protocol/codec/protocol_error.hpp"
#include "desktop-protocol/messages/messages.hpp"

namespace vantrell::protocol {

// Hands one decoded message, tagged with the UI instance it came from, to the
// host's event queue. Returns false once that queue is closed.
using UiMessagePost = std::function<bool(std::uint64_t ui_instance, UiMessage message)>;

// Reads frames from the UI's standard output until the end of input, a read
// error, a frame announced over the limit (its payload is left unread), a
// payload that does not decode, or a closed event queue; every decoded message
// is posted. The task ends silently: what happens to the UI process afterwards
// is the supervision's business.
boost::asio::awaitable<void> read_ui_messages(boost::asio::posix::stream_descriptor ui_output,
                                              std::uint64_t ui_instance, UiMessagePost post);

// The frames waiting for one UI process. Producers are the host loop (any
// thread may call them; none blocks); the one consumer is write_ui_frames.
class UiOutbox {
 public:
  // `executor` runs the writer task.
  explicit UiOutbox(const boost::asio::any_io_executor& executor);
  UiOutbox(const UiOutbox&) = delete;
  UiOutbox& operator=(const UiOutbox&) = delete;

  // Command queue: first in, first out, unbounded. `last` marks the final
  // frame for this UI process (the `close` window command): the writer ends
  // after writing it.
  void send_command(Frame payload, bool last = false);

  // Snapshot slot: holds only the newest snapshot payload. Publishing replaces
  // a snapshot the writer has not taken yet; queued commands are written first.
  void publish_snapshot(Frame payload);
  // Empties the slot: a snapshot not yet taken is never written.
  void clear_snapshot();

  // Closes the queue and the slot: the writer writes the commands already
  // queued, then ends.
  void close();

  // The writer has ended; anything sent from now on is dropped.
  bool finished() const;

 private:
  enum class Step { write, wait, end };

  // Under the lock: the next frame to write, or wait, or end.
  Step next(Frame& frame, bool& last);
  void wake();
  void mark_finished();

  friend boost::asio::awaitable<void> write_ui_frames(
      boost::asio::posix::stream_descriptor ui_input, std::shared_ptr<UiOutbox> outbox);

  struct Command {
    Frame payload;
    bool last = false;
  };

  mutable std::mutex mutex_;
  std::deque<Command> commands_;
  bool commands_closed_ = false;
  Frame snapshot_;
  std::uint64_t snapshot_version_ = 0;
  std::uint64_t snapshot_seen_ = 0;
  bool snapshot_closed_ = false;
  bool finished_ = false;
  // A one-token wake-up: a token sent while the writer checks the outbox stays
  // buffered, so no wake-up is lost.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> wake_;
};

// Writes the outbox's frames to the UI's standard input: the 4-byte length and
// the payload of each, commands before snapshots, only the newest snapshot.
// Ends when the queue is closed, after the `last` command, or on a write error
// (frames still queued are discarded). Nothing is written after it ends.
boost::asio::awaitable<void> write_ui_frames(boost::asio::posix::stream_descriptor ui_input,
                                             std::shared_ptr<UiOutbox> outbox);

// Encodes a host message and queues it as a command (last for the `close`
// window command). A message that cannot be encoded is dropped without a
// report, as the UI keeps its previous state; returns whether it was queued.
bool send_host_message(UiOutbox& outbox, const HostMessage& message);

}  // namespace vantrell::protocol
