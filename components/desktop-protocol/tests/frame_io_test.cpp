// The UI side's blocking frame reader and writer, over real pipes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "desktop-protocol/framing/frame_io.hpp"
#include "desktop-protocol/messages/messages.hpp"

namespace vantrell::protocol {
namespace {

class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read_ = fds[0];
    write_ = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  int read_end() const { return read_; }
  int write_end() const { return write_; }
  void close_read() {
    if (read_ >= 0) ::close(read_);
    read_ = -1;
  }
  void close_write() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }
  void write_bytes(const Bytes& bytes) {
    ASSERT_EQ(::write(write_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Bytes already in the pipe, without waiting.
  Bytes pending() {
    Bytes out;
    const int flags = ::fcntl(read_, F_GETFL);
    ::fcntl(read_, F_SETFL, flags | O_NONBLOCK);
    std::uint8_t buffer[4096];
    for (;;) {
      const ssize_t n = ::read(read_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    ::fcntl(read_, F_SETFL, flags);
    return out;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

TEST(FrameIoTest, FramesRoundTripAndEndCleanlyBetweenFrames) {
  Pipe pipe;
  const Bytes first = {3};
  const Bytes empty;
  ASSERT_TRUE(write_desktop_frame(pipe.write_end(), first).has_value());
  ASSERT_TRUE(write_desktop_frame(pipe.write_end(), empty).has_value());
  pipe.close_write();

  auto frame = read_desktop_frame(pipe.read_end());
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->value(), first);
  frame = read_desktop_frame(pipe.read_end());
  ASSERT_TRUE(frame.has_value() && frame->has_value());
  EXPECT_TRUE((*frame)->empty());
  // An empty payload is no message.
  EXPECT_EQ(decode_host_message(**frame).error().kind, ProtocolErrorKind::unexpected_end);
  frame = read_desktop_frame(pipe.read_end());
  ASSERT_TRUE(frame.has_value());
  EXPECT_FALSE(frame->has_value());
}

class CutFrameTest : public ::testing::TestWithParam<Bytes> {};

TEST_P(CutFrameTest, StreamEndingInsideAFrameIsAnError) {
  Pipe pipe;
  pipe.write_bytes(GetParam());
  pipe.close_write();
  const auto frame = read_desktop_frame(pipe.read_end());
  ASSERT_FALSE(frame.has_value());
  EXPECT_EQ(frame.error().kind, ProtocolErrorKind::stream_ended);
}

INSTANTIATE_TEST_SUITE_P(Streams, CutFrameTest,
                         ::testing::Values(Bytes{1}, Bytes{1, 0}, Bytes{1, 0, 0},
                                           Bytes{2, 0, 0, 0, 9}));

TEST(FrameIoTest, OversizedLengthIsRefusedBeforeThePayload) {
  Pipe pipe;
  const auto header = frame_header(DESKTOP_FRAME_LIMIT + 1);
  pipe.write_bytes(Bytes(header.begin(), header.end()));
  pipe.write_bytes(Bytes{7, 7});
  const auto frame = read_desktop_frame(pipe.read_end());
  ASSERT_FALSE(frame.has_value());
  EXPECT_EQ(frame.error().text(), "Desktop pipe frame exceeds limit");
  EXPECT_EQ(pipe.pending(), (Bytes{7, 7}));
}

TEST(FrameIoTest, PayloadAtTheLimitIsWrittenAndReadAndOneMoreIsNotWritten) {
  Pipe pipe;
  const Bytes over(DESKTOP_FRAME_LIMIT + 1, 1);
  const auto refused = write_desktop_frame(pipe.write_end(), over);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ProtocolErrorKind::frame_too_large);
  EXPECT_TRUE(pipe.pending().empty());

  const Bytes at_limit(DESKTOP_FRAME_LIMIT, 2);
  std::thread writer([&] { EXPECT_TRUE(write_desktop_frame(pipe.write_end(), at_limit)); });
  const auto frame = read_desktop_frame(pipe.read_end());
  writer.join();
  ASSERT_TRUE(frame.has_value() && frame->has_value());
  EXPECT_EQ(**frame, at_limit);
}

void ignore_signal(int) {}

// Whether the thread `id` of this process sleeps in the kernel (state "S").
bool asleep(pid_t id) {
  std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end_of_name = text.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < text.size() &&
         text[end_of_name + 2] == 'S';
}

// Waits until the thread whose id lands in `id` sleeps; false after a
// minute, far beyond what a loaded machine needs.
bool wait_until_asleep(const std::atomic<pid_t>& id) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (id == 0 || !asleep(id)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(FrameIoTest, SignalWhileWaitingForAFrameDoesNotEndTheStream) {
  struct sigaction action {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: a blocked read fails with EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  Pipe pipe;
  ProtocolResult<std::optional<Bytes>> frame = std::optional<Bytes>();
  std::atomic<pid_t> reader_id{0};
  std::thread reader([&] {
    reader_id = ::gettid();
    frame = read_desktop_frame(pipe.read_end());
  });
  // Each signal is sent while the reader sleeps in its read, so that it is
  // the read that gets interrupted, however slowly the thread got there.
  bool blocked = true;
  for (int i = 0; i < 3 && blocked; ++i) {
    blocked = wait_until_asleep(reader_id);
    if (blocked) ::pthread_kill(reader.native_handle(), SIGUSR1);
  }
  EXPECT_TRUE(write_desktop_frame(pipe.write_end(), Bytes{4}).has_value());
  reader.join();
  EXPECT_TRUE(blocked) << "the reader never blocked in its read";
  ::sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(frame.has_value() && frame->has_value());
  EXPECT_EQ(**frame, Bytes{4});
}

TEST(FrameIoTest, WriteToAClosedPipeIsAnError) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  Pipe pipe;
  pipe.close_read();
  const auto written = write_desktop_frame(pipe.write_end(), Bytes{1});
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, ProtocolErrorKind::io);
  EXPECT_FALSE(written.error().text().empty());
}

}  // namespace
}  // namespace vantrell::protocol
