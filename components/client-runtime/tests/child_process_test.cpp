// The child-process wrapper with real programs: exit codes and signals,
// pipes read to their end, waiting with and without blocking, kill on drop,
// the parent-death signal, and programs that cannot be executed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-runtime/process/child_process.hpp"
#include "run_task.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime {
namespace {

namespace asio = boost::asio;
using ::testing::HasSubstr;
using vantrell::testing::run_task;

asio::awaitable<std::string> read_all(asio::posix::stream_descriptor pipe) {
  std::string out;
  char buffer[4096];
  for (;;) {
    auto [ec, n] =
        co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    out.append(buffer, n);
    if (ec) break;
  }
  co_return out;
}

struct Finished {
  WaitStatus status;
  std::string out;
  std::string err;
};

// Both pipes drained while the child runs, then its status.
asio::awaitable<Finished> finish(ChildProcess& child) {
  using namespace asio::experimental::awaitable_operators;
  auto [out, err, status] = co_await (read_all(std::move(*child.take_stdout())) &&
                                      read_all(std::move(*child.take_stderr())) && child.wait());
  co_return Finished{status.value(), std::move(out), std::move(err)};
}

asio::awaitable<Result<WaitStatus>> wait_for(ChildProcess& child) {
  co_return co_await child.wait();
}

bool process_exists(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

class ChildProcessTest : public ::testing::Test {
 protected:
  Result<ChildProcess> shell(const std::string& script, bool pipes = true) {
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", script};
    options.pipe_stdout = pipes;
    options.pipe_stderr = pipes;
    return ChildProcess::spawn(io_.get_executor(), options);
  }

  Finished run_shell(const std::string& script) {
    auto child = shell(script);
    EXPECT_TRUE(child.has_value()) << child.error().chain_text();
    return run_task(io_, finish(*child));
  }

  asio::io_context io_;
};

// --- wait status texts ------------------------------------------------------

struct StatusCase {
  int raw;
  std::optional<int> code;
  std::optional<int> signal;
  bool core_dumped;
  std::string text;
};

class WaitStatusText : public ::testing::TestWithParam<StatusCase> {};

TEST_P(WaitStatusText, FromRawStatus) {
  const StatusCase& c = GetParam();
  WaitStatus status = WaitStatus::from_raw(c.raw);
  EXPECT_EQ(status.raw, c.raw);
  EXPECT_EQ(status.code, c.code);
  EXPECT_EQ(status.signal, c.signal);
  EXPECT_EQ(status.core_dumped, c.core_dumped);
  EXPECT_EQ(status.success(), c.code == 0);
  EXPECT_EQ(exit_status_text(status), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Raw, WaitStatusText,
    ::testing::Values(StatusCase{0x0000, 0, {}, false, "exit status: 0"},
                      StatusCase{0x0100, 1, {}, false, "exit status: 1"},
                      StatusCase{0xff00, 255, {}, false, "exit status: 255"},
                      StatusCase{9, {}, 9, false, "signal: 9 (SIGKILL)"},
                      StatusCase{15, {}, 15, false, "signal: 15 (SIGTERM)"},
                      StatusCase{0x80 | 11, {}, 11, true, "signal: 11 (SIGSEGV) (core dumped)"},
                      StatusCase{100, {}, 100, false, "signal: 100"}));

// --- real children ----------------------------------------------------------

struct EndCase {
  std::string name;
  std::string script;
  std::string text;
};

class ChildEnds : public ChildProcessTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ChildEnds, StatusOfARealChild) {
  Finished f = run_shell(GetParam().script);
  EXPECT_EQ(exit_status_text(f.status), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ChildEnds,
    ::testing::Values(EndCase{"Success", "exit 0", "exit status: 0"},
                      EndCase{"Failure", "exit 7", "exit status: 7"},
                      EndCase{"Killed", "kill -KILL $$", "signal: 9 (SIGKILL)"},
                      EndCase{"Terminated", "kill -TERM $$", "signal: 15 (SIGTERM)"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ChildProcessTest, PipesAreReadToTheirEnd) {
  // More than a pipe holds on standard output, so the child blocks until
  // the parent reads; standard error written after it.
  Finished f =
      run_shell("head -c 300000 /dev/zero | tr '\\000' a; printf 'first\\nlast' >&2; printf end");
  EXPECT_TRUE(f.status.success());
  ASSERT_EQ(f.out.size(), 300003u);
  EXPECT_EQ(f.out.substr(0, 3), "aaa");
  EXPECT_EQ(f.out.substr(300000), "end");
  EXPECT_EQ(f.err, "first\nlast");
}

TEST_F(ChildProcessTest, UnpipedStreamsHaveNoPipe) {
  auto child = shell("exit 0", false);
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->take_stdout());
  EXPECT_FALSE(child->take_stderr());
  EXPECT_TRUE(run_task(io_, wait_for(*child)).value().success());
}

TEST_F(ChildProcessTest, TryWaitBeforeAndAfterTheEnd) {
  auto child = shell("exec sleep 30");
  ASSERT_TRUE(child);
  auto before = child->try_wait();
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->has_value());
  EXPECT_FALSE(child->status());

  ASSERT_TRUE(child->send_signal(SIGTERM));
  Result<WaitStatus> ended = run_task(io_, wait_for(*child));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->signal, SIGTERM);

  auto after = child->try_wait();
  ASSERT_TRUE(after);
  ASSERT_TRUE(after->has_value());
  EXPECT_EQ((*after)->raw, ended->raw);
  EXPECT_EQ(child->status()->raw, ended->raw);
  // A reaped child is not signalled again, and waiting again is immediate.
  EXPECT_TRUE(child->send_signal(SIGKILL));
  EXPECT_EQ(run_task(io_, wait_for(*child))->raw, ended->raw);
  EXPECT_EQ(child->kill_and_wait()->raw, ended->raw);
}

TEST_F(ChildProcessTest, TryWaitSeesAChildThatHasEnded) {
  auto child = shell("exit 4", false);
  ASSERT_TRUE(child);
  // No asynchronous wait: poll until the child has ended.
  std::optional<WaitStatus> status;
  bool failed = false;
  ASSERT_TRUE(vantrell::testing::wait_for([&] {
    auto now = child->try_wait();
    failed = !now;
    status = now ? *now : std::nullopt;
    return failed || status.has_value();
  }));
  ASSERT_FALSE(failed);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 4);
}

TEST_F(ChildProcessTest, KillAndWait) {
  auto child = shell("exec sleep 30");
  ASSERT_TRUE(child);
  auto status = child->kill_and_wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(exit_status_text(*status), "signal: 9 (SIGKILL)");
}

TEST_F(ChildProcessTest, DroppingTheHandleKillsAndReapsTheChild) {
  pid_t pid = -1;
  {
    auto child = shell("exec sleep 30");
    ASSERT_TRUE(child);
    pid = child->pid();
    // A moved handle keeps the child alive; the moved-from one owns nothing.
    ChildProcess moved = std::move(*child);
    EXPECT_FALSE(child->valid());
    *child = ChildProcess();
    EXPECT_TRUE(process_exists(pid));
    EXPECT_EQ(moved.pid(), pid);
  }
  // Reaped, not a zombie: the process id is gone.
  EXPECT_FALSE(process_exists(pid));
}

asio::awaitable<pid_t> spawn_and_drop(asio::any_io_executor executor) {
  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "exec sleep 30"};
  auto child = ChildProcess::spawn(executor, options);
  if (!child) co_return -1;
  co_return child->pid();  // the handle goes here, on the event loop
}

TEST_F(ChildProcessTest, DroppedOnTheEventLoopItIsReapedWithoutWaitingThere) {
  const pid_t pid = run_task(io_, spawn_and_drop(io_.get_executor()));
  ASSERT_GT(pid, 0);
  // The loop goes on and reaps the killed child once it has ended.
  EXPECT_TRUE(vantrell::testing::wait_for([&] {
    io_.restart();
    io_.poll();
    return !process_exists(pid);
  }));
}

#ifndef NDEBUG
asio::awaitable<void> kill_and_wait_on_the_loop(ChildProcess& child) {
  (void)child.kill_and_wait();
  co_return;
}
#endif

TEST_F(ChildProcessTest, KillAndWaitOnTheEventLoopStopsADebugBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is part of debug builds only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto child = shell("exec sleep 30", false);
        run_task(io_, kill_and_wait_on_the_loop(*child));
      },
      "ChildProcess::kill_and_wait blocks and must not run on the event loop");
#endif
}

TEST_F(ChildProcessTest, NoOtherDescriptorIsInherited) {
  int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
  ASSERT_GE(leaked, 0);
  Finished f = run_shell(
      fmt::format("for fd in 0 1 2 {}; do test -e /proc/$$/fd/$fd && echo $fd open || echo $fd "
                  "closed; done",
                  leaked));
  ::close(leaked);
  EXPECT_EQ(f.out, fmt::format("0 open\n1 open\n2 open\n{} closed\n", leaked));
}

TEST_F(ChildProcessTest, WorkingDirectory) {
  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "pwd -P"};
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  options.working_directory = "/usr/bin";
  auto child = ChildProcess::spawn(io_.get_executor(), options);
  ASSERT_TRUE(child);
  Finished f = run_task(io_, finish(*child));
  EXPECT_EQ(f.out, std::filesystem::canonical("/usr/bin").string() + "\n");
}

TEST_F(ChildProcessTest, ParentDeathSignalEndsTheGrandchild) {
  // The orphaned grandchild comes to this process, so that its end can be
  // read here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  SpawnOptions options;
  options.program = VANTRELL_SPAWN_HELPER;
  options.args = {"/bin/sleep", "30"};
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  auto helper = ChildProcess::spawn(io_.get_executor(), options);
  ASSERT_TRUE(helper) << helper.error().chain_text();
  Finished f = run_task(io_, finish(*helper));
  ASSERT_TRUE(f.status.success()) << exit_status_text(f.status) << f.err;
  pid_t grandchild = std::stoi(f.out);
  int raw = 0;
  ASSERT_EQ(::waitpid(grandchild, &raw, 0), grandchild);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_EQ(exit_status_text(WaitStatus::from_raw(raw)), "signal: 9 (SIGKILL)");
}

struct FailureCase {
  std::string name;
  std::string program;
  std::string working_directory;
  int error;
};

class ExecFailures : public ChildProcessTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExecFailures, AreReportedAsErrorsWithoutAChild) {
  const FailureCase& c = GetParam();
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              fmt::format("vantrell-spawn-{}-{}", ::getpid(), c.name);
  std::filesystem::create_directories(dir);
  std::filesystem::path plain = dir / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  ::chmod(plain.c_str(), 0644);

  SpawnOptions options;
  options.program = c.program == "PLAIN" ? plain.string() : c.program;
  options.working_directory = c.working_directory;
  options.pipe_stdout = true;
  auto child = ChildProcess::spawn(io_.get_executor(), options);
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().chain_text(), Error::from_errno(c.error).chain_text());
  // The failed child has been reaped.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

INSTANTIATE_TEST_SUITE_P(Programs, ExecFailures,
                         ::testing::Values(FailureCase{"Missing", "/nonexistent/vantrell-program",
                                                       "", ENOENT},
                                           FailureCase{"NotExecutable", "PLAIN", "", EACCES},
                                           FailureCase{"MissingWorkingDirectory", "/bin/true",
                                                       "/nonexistent/dir", ENOENT}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vantrell::runtime
