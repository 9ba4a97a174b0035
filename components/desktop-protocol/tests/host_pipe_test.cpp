// The desktop program's reader and writer tasks on real pipes, run on an Asio
// runtime of their own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "desktop-protocol/framing/frame_io.hpp"
#include "desktop-protocol/host_pipe/host_pipe.hpp"

namespace vantrell::protocol {
namespace {

namespace asio = boost::asio;

class PipeTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end_ = fds[0];
    write_end_ = fds[1];
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous_sigpipe_), 0);
  }

  void TearDown() override {
    if (runner_.joinable()) runner_.join();
    close_fd(read_end_);
    close_fd(write_end_);
    ::sigaction(SIGPIPE, &previous_sigpipe_, nullptr);
  }

  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Hands a descriptor to a task; the test keeps or closes its own copy.
  asio::posix::stream_descriptor task_end(int fd) {
    return asio::posix::stream_descriptor(io_, ::dup(fd));
  }

  void start_writer() {
    outbox_ = std::make_shared<UiOutbox>(io_.get_executor());
    asio::co_spawn(io_, write_ui_frames(task_end(write_end_), outbox_), asio::detached);
    close_fd(write_end_);  // the writer holds the only write end now
  }

  void run_in_background() {
    runner_ = std::thread([this] { io_.run(); });
  }

  void read_exact(std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::read(read_end_, data + done, size - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }

  Bytes next_frame() {
    auto frame = read_desktop_frame(read_end_);
    EXPECT_TRUE(frame.has_value() && frame->has_value());
    return frame.has_value() && frame->has_value() ? **frame : Bytes{};
  }

  bool at_end_of_input() {
    const auto frame = read_desktop_frame(read_end_);
    return frame.has_value() && !frame->has_value();
  }

  asio::io_context io_;
  std::thread runner_;
  std::shared_ptr<UiOutbox> outbox_;
  int read_end_ = -1;
  int write_end_ = -1;
  struct sigaction previous_sigpipe_ {};
};

Frame payload(std::uint8_t tag, std::size_t size = 3) {
  return share_frame(Bytes(size, tag));
}

TEST_F(PipeTaskTest, SnapshotsPublishedWhileBlockedAreWrittenOnceAfterTheCommand) {
  start_writer();
  run_in_background();
  // A command larger than the pipe: the writer blocks inside it.
  const std::size_t big = 1 << 20;
  outbox_->send_command(payload(0xB0, big));
  std::uint8_t header[kFrameHeaderSize];
  read_exact(header, sizeof header);
  ASSERT_EQ(frame_length(header), big);

  outbox_->publish_snapshot(payload(0xA1));  // replaced before the writer gets to it
  outbox_->send_command(payload(0xC0));
  outbox_->publish_snapshot(payload(0xA2));

  Bytes rest(big);
  read_exact(rest.data(), rest.size());
  EXPECT_EQ(rest, Bytes(big, 0xB0));
  EXPECT_EQ(next_frame(), Bytes(3, 0xC0));
  EXPECT_EQ(next_frame(), Bytes(3, 0xA2));

  outbox_->close();
  EXPECT_TRUE(at_end_of_input());
}

TEST_F(PipeTaskTest, NothingIsWrittenAfterTheCloseCommand) {
  start_writer();
  ASSERT_TRUE(send_host_message(*outbox_, host_message::Window{window_command::Present{}}));
  ASSERT_TRUE(send_host_message(*outbox_, host_message::Window{window_command::Close{}}));
  outbox_->send_command(payload(0xC1));
  outbox_->publish_snapshot(payload(0xA1));
  run_in_background();

  EXPECT_EQ(next_frame(), (Bytes{2, 0}));
  EXPECT_EQ(next_frame(), (Bytes{2, 1}));
  EXPECT_TRUE(at_end_of_input());
  runner_.join();
  EXPECT_TRUE(outbox_->finished());
  outbox_->send_command(payload(0xC2));  // dropped: the writer has ended
}

TEST_F(PipeTaskTest, ClearedSnapshotIsNeverWritten) {
  start_writer();
  outbox_->publish_snapshot(payload(0xA1));
  outbox_->clear_snapshot();
  outbox_->send_command(payload(0xC0));
  outbox_->publish_snapshot(payload(0xA2));
  run_in_background();

  EXPECT_EQ(next_frame(), Bytes(3, 0xC0));
  EXPECT_EQ(next_frame(), Bytes(3, 0xA2));
  outbox_->clear_snapshot();
  outbox_->send_command(payload(0xC3));
  EXPECT_EQ(next_frame(), Bytes(3, 0xC3));
  outbox_->close();
  EXPECT_TRUE(at_end_of_input());
}

TEST_F(PipeTaskTest, BrokenPipeEndsTheWriter) {
  start_writer();
  close_fd(read_end_);
  outbox_->send_command(payload(0xC0));
  io_.run();  // returns once the writer has ended
  EXPECT_TRUE(outbox_->finished());
}

struct Posted {
  std::uint64_t ui_instance;
  UiMessage message;
};

class ReaderTaskTest : public PipeTaskTest {
 protected:
  // Starts the reader on a copy of the read end; the test keeps its own copy
  // to see what the reader left unread.
  void start_reader(bool accept_after_first = true) {
    UiMessagePost post = [this, accept_after_first](std::uint64_t instance, UiMessage message) {
      posted_.push_back(Posted{instance, std::move(message)});
      return accept_after_first;
    };
    asio::co_spawn(io_, read_ui_messages(task_end(read_end_), 7, std::move(post)), asio::detached);
  }

  void write_frame(const UiMessage& message) {
    const auto bytes = encode_ui_message(message);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_TRUE(write_desktop_frame(write_end_, *bytes).has_value());
  }

  void write_raw(const Bytes& bytes) {
    ASSERT_EQ(::write(write_end_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What the reader left in the pipe (the write end is closed by then).
  Bytes unread() {
    Bytes out;
    std::uint8_t buffer[256];
    for (;;) {
      const ssize_t n = ::read(read_end_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

  std::vector<Posted> posted_;
};

TEST_F(ReaderTaskTest, PostsEveryMessageWithItsInstanceUntilTheEnd) {
  write_frame(ui_message::Hello{});
  ui_message::UserAction action;
  action.serial = 1;
  action.code = UiAction::navigate_page;
  action.id = "3";
  write_frame(action);
  close_fd(write_end_);
  start_reader();
  io_.run();

  ASSERT_EQ(posted_.size(), 2u);
  EXPECT_EQ(posted_[0].ui_instance, 7u);
  EXPECT_TRUE(std::holds_alternative<ui_message::Hello>(posted_[0].message));
  EXPECT_TRUE(posted_[1].message == UiMessage(action));
}

TEST_F(ReaderTaskTest, OversizedFrameStopsTheReaderWithoutReadingItsPayload) {
  write_frame(ui_message::WindowTick{});
  const auto header = frame_header(DESKTOP_FRAME_LIMIT + 1);
  write_raw(Bytes(header.begin(), header.end()));
  write_raw(Bytes{1, 2, 3});
  close_fd(write_end_);
  start_reader();
  io_.run();

  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(unread(), (Bytes{1, 2, 3}));
}

TEST_F(ReaderTaskTest, MalformedPayloadStopsTheReader) {
  write_raw(Bytes{2, 0, 0, 0, 3, 0});  // a tick with a trailing byte
  write_frame(ui_message::WindowFocused{});
  close_fd(write_end_);
  start_reader();
  io_.run();

  EXPECT_TRUE(posted_.empty());
  EXPECT_EQ(unread(), (Bytes{1, 0, 0, 0, 4}));
}

TEST_F(ReaderTaskTest, ClosedEventQueueStopsTheReader) {
  write_frame(ui_message::WindowFocused{});
  write_frame(ui_message::WindowTick{});
  close_fd(write_end_);
  start_reader(/*accept_after_first=*/false);
  io_.run();

  EXPECT_EQ(posted_.size(), 1u);
  EXPECT_EQ(unread(), (Bytes{1, 0, 0, 0, 3}));
}

}  // namespace
}  // namespace vantrell::protocol
