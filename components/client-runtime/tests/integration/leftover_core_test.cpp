// A core of ours that outlived its program is ended when the next engine
// opens on the data directory; other processes are left alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/leftover_core.hpp"
#include "engine_harness.hpp"

namespace vantrell::runtime::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

// Starts `argv` as an orphan in a session of its own (its starter has
// already gone), as a core left behind by a crashed program would be, in the
// working directory `cwd` (this process's own when empty).
pid_t spawn_orphan(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    [[maybe_unused]] auto n = ::write(fds[1], &grandchild, sizeof grandchild);
    ::_exit(0);
  }
  ::close(fds[1]);
  pid_t pid = -1;
  [[maybe_unused]] auto n = ::read(fds[0], &pid, sizeof pid);
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return pid;
}

// Read without throwing: the process may end while its file is read.
std::string cmdline(pid_t pid) {
  return testing::read_text(fmt::format("/proc/{}/cmdline", pid));
}

// Running and past its exec: the command line is the one it was given.
bool wait_running(pid_t pid, const std::vector<std::string>& argv) {
  std::string expected;
  for (const std::string& arg : argv)
    expected += arg + '\0';
  return testing::wait_for([&] { return cmdline(pid) == expected; });
}

// Gone, or a zombie that its new parent has not reaped yet.
bool ended(pid_t pid) {
  return testing::wait_for([pid] {
    const std::string text = testing::read_text(fmt::format("/proc/{}/stat", pid));
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || text.substr(close + 2, 1) == "Z";
  });
}

// /proc changes while it is scanned: a file that cannot be read (here a
// directory where the command line should be; a process that ended after
// its file was opened fails the read the same way) leaves the process out
// instead of failing the open.
TEST(LeftoverCoreScan, UnreadableProcessFilesAreLeftOut) {
  testing::TempDir proc;
  const fs::path process = proc.path() / "4242";
  fs::create_directories(process / "cmdline");
  testing::write_text(process / "status",
                      fmt::format("Name:\tmihomo\nUid:\t{0}\t{0}\t{0}\t{0}\n", ::getuid()));
  LeftoverCoreQuery query;
  query.programs = {VANTRELL_STAND_IN_CORE};
  query.runtime_dir = proc.path() / "runtime";
  query.uid = ::getuid();
  query.proc_root = proc.path();
  EXPECT_TRUE(find_leftover_cores(query).empty());
}

using LeftoverCore = EngineHarness;

TEST_F(LeftoverCore, OursIsEndedAtOpenAndOthersSurvive) {
  fs::create_directories(runtime());
  testing::write_text(runtime() / "config.yaml", "mixed-port: 0\n");
  const fs::path other = dir_.path() / "other";
  fs::create_directories(other);
  testing::write_text(other / "config.yaml", "mixed-port: 0\n");

  const std::string core = VANTRELL_STAND_IN_CORE;
  const std::vector<std::string> ours{core, "-d", runtime().string(), "-f",
                                      (runtime() / "config.yaml").string()};
  const std::vector<std::string> theirs{core, "-d", other.string(), "-f",
                                        (other / "config.yaml").string()};
  const pid_t leftover = spawn_orphan(ours);
  const pid_t unrelated = spawn_orphan(theirs);
  ASSERT_GT(leftover, 0);
  ASSERT_GT(unrelated, 0);
  ASSERT_TRUE(wait_running(leftover, ours));
  ASSERT_TRUE(wait_running(unrelated, theirs));

  Engine& engine = open();
  EXPECT_TRUE(ended(leftover));
  EXPECT_TRUE(wait_running(unrelated, theirs));
  EXPECT_THAT(log(),
              Contains(fmt::format("[客户端] 已结束上次运行遗留的内核进程（PID {}）", leftover)));

  // The engine's own start is not troubled by it.
  ASSERT_TRUE(run(start_engine(engine))) << ::testing::PrintToString(log());
  ::kill(unrelated, SIGKILL);
}

TEST_F(LeftoverCore, OurArgumentsFromAnotherProgramAreLeftAlone) {
  fs::create_directories(runtime());
  testing::write_text(runtime() / "config.yaml", "mixed-port: 0\n");
  // The same program under another path is not the core we start.
  const fs::path copy = dir_.path() / "another-core";
  fs::copy_file(VANTRELL_STAND_IN_CORE, copy);
  const std::vector<std::string> lookalike{copy.string(), "-d", runtime().string(), "-f",
                                           (runtime() / "config.yaml").string()};
  const pid_t pid = spawn_orphan(lookalike);
  ASSERT_TRUE(wait_running(pid, lookalike));
  open();
  EXPECT_TRUE(wait_running(pid, lookalike));
  ::kill(pid, SIGKILL);
}

// This process's working directory, for the scope.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const fs::path& dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~WorkingDirectory() {
    std::error_code ec;
    fs::current_path(saved_, ec);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  fs::path saved_;
};

struct RelativeCase {
  const char* name;
  bool started_in_our_data_dir;  // else in a directory of its own
  bool ended;
};

class RelativeArguments : public EngineHarness,
                          public ::testing::WithParamInterface<RelativeCase> {};

// "-d runtime -f runtime/config.yaml" names our runtime directory from our
// data directory, where this engine opens; what counts is where the process
// itself runs.
TEST_P(RelativeArguments, AreReadFromTheProcessOwnWorkingDirectory) {
  fs::create_directories(runtime());
  testing::write_text(runtime() / "config.yaml", "mixed-port: 0\n");
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere / "runtime");
  testing::write_text(elsewhere / "runtime" / "config.yaml", "mixed-port: 0\n");

  const std::vector<std::string> argv{VANTRELL_STAND_IN_CORE, "-d", "runtime", "-f",
                                      "runtime/config.yaml"};
  const pid_t pid = spawn_orphan(argv, GetParam().started_in_our_data_dir ? data() : elsewhere);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_running(pid, argv));
  {
    WorkingDirectory here(data());
    open();
  }
  if (GetParam().ended) {
    EXPECT_TRUE(ended(pid));
  } else {
    EXPECT_TRUE(wait_running(pid, argv)) << "a stranger was ended";
    ::kill(pid, SIGKILL);
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, RelativeArguments,
                         ::testing::Values(RelativeCase{"Ours", true, true},
                                           RelativeCase{"Stranger", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrell::runtime::test
