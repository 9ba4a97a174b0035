#include "desktop-protocol/host_pipe/host_pipe.hpp"

#include <array>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "desktop-protocol/framing/frame_io.hpp"

namespace vantrell::protocol {

namespace asio = boost::asio;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

}  // namespace

asio::awaitable<void> read_ui_messages(asio::posix::stream_descriptor ui_output,
                                       std::uint64_t ui_instance, UiMessagePost post) {
  std::array<std::uint8_t, kFrameHeaderSize> header{};
  for (;;) {
    auto [header_error, header_read] =
        co_await asio::async_read(ui_output, asio::buffer(header), use_tuple);
    if (header_error) co_return;
    const std::uint32_t length = frame_length(header);
    if (length > DESKTOP_FRAME_LIMIT) co_return;

    Bytes payload(length);
    auto [payload_error, payload_read] =
        co_await asio::async_read(ui_output, asio::buffer(payload), use_tuple);
    if (payload_error) co_return;

    auto message = decode_ui_message(payload);
    if (!message) co_return;
    if (!post(ui_instance, std::move(*message))) co_return;
  }
}

UiOutbox::UiOutbox(const asio::any_io_executor& executor) : wake_(executor, 1) {}

void UiOutbox::send_command(Frame payload, bool last) {
  {
    const std::lock_guard lock(mutex_);
    if (finished_ || commands_closed_) return;
    commands_.push_back(Command{std::move(payload), last});
  }
  wake();
}

void UiOutbox::publish_snapshot(Frame payload) {
  {
    const std::lock_guard lock(mutex_);
    if (finished_ || snapshot_closed_) return;
    snapshot_ = std::move(payload);
    ++snapshot_version_;
  }
  wake();
}

void UiOutbox::clear_snapshot() {
  {
    const std::lock_guard lock(mutex_);
    if (finished_ || snapshot_closed_) return;
    snapshot_.reset();
    ++snapshot_version_;
  }
  wake();
}

void UiOutbox::close() {
  {
    const std::lock_guard lock(mutex_);
    commands_closed_ = true;
    snapshot_closed_ = true;
  }
  wake();
}

bool UiOutbox::finished() const {
  const std::lock_guard lock(mutex_);
  return finished_;
}

void UiOutbox::wake() {
  // A full channel already holds a wake-up for the writer.
  wake_.try_send(boost::system::error_code{});
}

void UiOutbox::mark_finished() {
  const std::lock_guard lock(mutex_);
  finished_ = true;
  commands_.clear();
  snapshot_.reset();
}

UiOutbox::Step UiOutbox::next(Frame& frame, bool& last) {
  const std::lock_guard lock(mutex_);
  if (!commands_.empty()) {
    frame = std::move(commands_.front().payload);
    last = commands_.front().last;
    commands_.pop_front();
    return Step::write;
  }
  if (commands_closed_) return Step::end;
  if (snapshot_version_ != snapshot_seen_) {
    snapshot_seen_ = snapshot_version_;
    if (snapshot_) {
      frame = snapshot_;
      last = false;
      return Step::write;
    }
    return Step::wait;
  }
  if (snapshot_closed_) return Step::end;
  return Step::wait;
}

asio::awaitable<void> write_ui_frames(asio::posix::stream_descriptor ui_input,
                                      std::shared_ptr<UiOutbox> outbox) {
  for (;;) {
    Frame frame;
    bool last = false;
    const auto step = outbox->next(frame, last);
    if (step == UiOutbox::Step::end) break;
    if (step == UiOutbox::Step::wait) {
      auto [wait_error] = co_await outbox->wake_.async_receive(use_tuple);
      if (wait_error) break;
      continue;
    }
    if (frame->size() > DESKTOP_FRAME_LIMIT) continue;
    const auto header = frame_header(static_cast<std::uint32_t>(frame->size()));
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(header), asio::buffer(*frame)};
    auto [write_error, written] = co_await asio::async_write(ui_input, buffers, use_tuple);
    if (write_error || last) break;
  }
  outbox->mark_finished();
}

bool send_host_message(UiOutbox& outbox, const HostMessage& message) {
  auto payload = encode_host_message(message);
  if (!payload) return false;
  const auto* window = std::get_if<host_message::Window>(&message);
  const bool last =
      window != nullptr && std::holds_alternative<window_command::Close>(window->command);
  outbox.send_command(share_frame(std::move(*payload)), last);
  return true;
}

}  // namespace vantrell::protocol
