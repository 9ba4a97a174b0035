// The GUI session record and lock: acquired, seen from outside, asked to
// exit, released, and the leftovers of a session that died.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "client-runtime/engine/gui_session.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime {
namespace {

namespace fs = std::filesystem;

const std::string kNonce = "0f8fad5b-d9cb-469f-a165-70867728950e";

class GuiSessionFiles : public ::testing::Test {
 protected:
  fs::path data() const { return dir_.path(); }
  fs::path file(const char* name) const { return data() / name; }

  // Holds gui-session.lock the way another process would (its own open
  // file description).
  void hold_lock() {
    held_ = ::open(file(kGuiSessionLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held_, 0);
    ASSERT_EQ(::flock(held_, LOCK_EX | LOCK_NB), 0);
  }
  ~GuiSessionFiles() override {
    if (held_ >= 0) ::close(held_);
  }

  testing::TempDir dir_;
  int held_ = -1;
};

TEST_F(GuiSessionFiles, NothingThereIsNoSession) {
  EXPECT_FALSE(gui_session_lock(data()).value());
  EXPECT_TRUE(request_gui_exit(data()));
  EXPECT_FALSE(fs::exists(file(kGuiExitRequest)));
  EXPECT_FALSE(read_gui_session(data()).value());
}

TEST_F(GuiSessionFiles, AcquireRecordsTheSessionAndReleaseCleansUp) {
  testing::write_text(file(kGuiExitRequest), "stale-nonce-of-an-earlier-session-xx");
  {
    auto session = acquire_gui_session(data());
    ASSERT_TRUE(session) << session.error().chain_text();
    EXPECT_FALSE(fs::exists(file(kGuiExitRequest)));
    EXPECT_EQ(testing::read_text(file(kGuiSessionRecord)),
              fmt::format(R"({{"pid":{},"nonce":"{}"}})", ::getpid(), session->nonce()));
    EXPECT_EQ(session->nonce().size(), 36u);
    EXPECT_EQ(gui_session_lock(data()).value(), static_cast<std::uint32_t>(::getpid()));

    // A second desktop program cannot take the session.
    EXPECT_EQ(acquire_gui_session(data()).error().chain_text(),
              "lock acquisition failed because the operation would block");

    // Asked to exit: the nonce goes into gui-exit, without a line break.
    ASSERT_TRUE(request_gui_exit(data()));
    EXPECT_EQ(testing::read_text(file(kGuiExitRequest)), session->nonce());
    EXPECT_TRUE(take_gui_exit_request(data(), session->nonce()));
    EXPECT_FALSE(fs::exists(file(kGuiExitRequest)));
    EXPECT_FALSE(take_gui_exit_request(data(), session->nonce()));

    // A request with a line break after the nonce is not this session's.
    testing::write_text(file(kGuiExitRequest), session->nonce() + "\n");
    EXPECT_FALSE(take_gui_exit_request(data(), session->nonce()));
    EXPECT_TRUE(fs::exists(file(kGuiExitRequest)));
  }
  EXPECT_FALSE(fs::exists(file(kGuiSessionRecord)));
  EXPECT_FALSE(fs::exists(file(kGuiExitRequest)));
  EXPECT_TRUE(fs::exists(file(kGuiSessionLock)));
  EXPECT_FALSE(gui_session_lock(data()).value());
}

TEST_F(GuiSessionFiles, ReleaseLeavesAnotherSessionsRecord) {
  {
    auto session = acquire_gui_session(data());
    ASSERT_TRUE(session);
    testing::write_text(file(kGuiSessionRecord),
                        fmt::format(R"({{"pid":4242,"nonce":"{}"}})", kNonce));
  }
  EXPECT_TRUE(fs::exists(file(kGuiSessionRecord)));
}

TEST_F(GuiSessionFiles, RecordOfADeadSessionIsNoSession) {
  testing::write_text(file(kGuiSessionRecord),
                      fmt::format(R"({{"pid":4242,"nonce":"{}"}})", kNonce));
  testing::write_text(file(kGuiSessionLock), "");
  EXPECT_FALSE(gui_session_lock(data()).value());
  // The next session overwrites it.
  auto session = acquire_gui_session(data());
  ASSERT_TRUE(session);
  EXPECT_NE(read_gui_session(data()).value()->nonce, kNonce);
}

TEST_F(GuiSessionFiles, LockedWithoutRecordIsNoSession) {
  hold_lock();
  EXPECT_FALSE(gui_session_lock(data()).value());
  EXPECT_TRUE(request_gui_exit(data()));
  EXPECT_FALSE(fs::exists(file(kGuiExitRequest)));
}

struct RecordCase {
  const char* name;
  std::string text;
  std::string error;
};

class GuiSessionRecordRefusal : public GuiSessionFiles,
                                public ::testing::WithParamInterface<RecordCase> {};

TEST_P(GuiSessionRecordRefusal, LockedSessionWithBadRecord) {
  hold_lock();
  testing::write_text(file(kGuiSessionRecord), GetParam().text);
  auto active = gui_session_lock(data());
  ASSERT_FALSE(active);
  EXPECT_THAT(active.error().chain_text(), ::testing::StartsWith(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuiSessionRecordRefusal,
    ::testing::Values(RecordCase{"PidOne", fmt::format(R"({{"pid":1,"nonce":"{}"}})", kNonce),
                                 "桌面运行状态无效"},
                      RecordCase{"ShortNonce", R"({"pid":42,"nonce":"abc"})", "桌面运行状态无效"},
                      RecordCase{"TooLarge",
                                 fmt::format(R"({{"pid":42,"nonce":"{}"}})", kNonce) +
                                     std::string(4096, ' '),
                                 "桌面运行状态无效"},
                      RecordCase{"NotJson", "pid=42", "expected value"},
                      RecordCase{"MissingNonce", R"({"pid":42})", "missing field `nonce`"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GuiSessionFiles, NoSessionOfThisProcessMeansNoExitRequest) {
  // A fresh process that never acquired a session (the registration is
  // process-wide, so the check runs in a re-executed test binary).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::write_text(data() / kGuiExitRequest, kNonce);
        std::_Exit(take_gui_exit_request() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(GuiSessionFiles, RegisteredSessionTakesItsOwnRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto session = acquire_gui_session(data());
        bool taken_before = take_gui_exit_request();
        (void)request_gui_exit(data());
        bool taken = take_gui_exit_request();
        bool again = take_gui_exit_request();
        std::_Exit(session && !taken_before && taken && !again ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vantrell::runtime
