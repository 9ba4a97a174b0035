#include "client-runtime/process/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/async/thread_checks.hpp"
#include "client-core/storage/file_descriptor.hpp"
#include "client-runtime/process/pidfd.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;

namespace {

using core::FileDescriptor;

struct Pipe {
  FileDescriptor read;
  FileDescriptor write;
};

// A descriptor that landed on 0, 1 or 2 (because the program runs with one of
// its standard streams closed) would be overwritten by the child's dup2 calls
// or would end up as one of its standard streams: move it above them.
Result<FileDescriptor> above_standard_streams(FileDescriptor fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return std::unexpected(Error::from_errno(errno));
  return FileDescriptor(moved);
}

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(Error::from_errno(errno));
  FileDescriptor read(fds[0]);
  FileDescriptor write(fds[1]);
  auto r = above_standard_streams(std::move(read));
  if (!r) return std::unexpected(std::move(r.error()));
  auto w = above_standard_streams(std::move(write));
  if (!w) return std::unexpected(std::move(w.error()));
  return Pipe{std::move(*r), std::move(*w)};
}

// Everything the child needs, prepared before fork: after fork only
// async-signal-safe calls are allowed (another thread may have held the
// allocator's lock at the moment of the fork).
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  const char* working_directory = nullptr;  // null: stay where we are
  int stdin_fd = -1;                        // read end for descriptor 0, or -1
  int stdout_fd = -1;                       // write end for descriptor 1, or -1
  int stderr_fd = -1;                       // write end for descriptor 2, or -1
  int report_fd = -1;                       // exec failure report (close-on-exec)
  int parent_death_signal = 0;
  pid_t parent = 0;
  int open_max = 1024;  // fallback bound for closing descriptors
};

[[noreturn]] void child_fail(int report_fd, int err) {
  // Best effort: the parent reads the errno; nothing else can be done here.
  ssize_t ignored = ::write(report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

bool install_stream(int from, int target) {
  if (from < 0) return true;
  // `from` is above 2 (see above_standard_streams), so dup2 always makes a
  // new descriptor, and the new one does not carry close-on-exec.
  return ::dup2(from, target) == target;
}

// Marks every descriptor from 3 on close-on-exec, so that the child keeps
// only its standard streams and the report pipe survives until exec.
void shut_inherited_descriptors(const ChildPlan& plan) {
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Older kernels: close everything but the report pipe.
  for (int fd = STDERR_FILENO + 1; fd < plan.open_max; ++fd) {
    if (fd != plan.report_fd) ::close(fd);
  }
}

[[noreturn]] void run_child(const ChildPlan& plan) {
  if (plan.parent_death_signal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, plan.parent_death_signal) != 0) {
      child_fail(plan.report_fd, errno);
    }
    // The parent may have died between fork and prctl, in which case the
    // signal will never come: the child has been reparented already.
    if (::getppid() != plan.parent) child_fail(plan.report_fd, ESRCH);
  }

  if (!install_stream(plan.stdin_fd, STDIN_FILENO) ||
      !install_stream(plan.stdout_fd, STDOUT_FILENO) ||
      !install_stream(plan.stderr_fd, STDERR_FILENO)) {
    child_fail(plan.report_fd, errno);
  }
  if (plan.working_directory && ::chdir(plan.working_directory) != 0) {
    child_fail(plan.report_fd, errno);
  }

  // Start the program in a plain signal state: nothing blocked (the
  // spawning thread's mask is inherited) and SIGPIPE at its default (this
  // program ignores it; an ignored signal stays ignored across exec).
  sigset_t empty;
  ::sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  ::signal(SIGPIPE, SIG_DFL);

  shut_inherited_descriptors(plan);
  ::execv(plan.program, plan.argv);
  child_fail(plan.report_fd, errno);
}

std::unexpected<Error> no_process_error() {
  return std::unexpected(Error("子进程句柄无效"));
}

WaitStatus wait_for_pid(pid_t pid) {
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return WaitStatus::from_raw(raw);
}

// Reaps a child without waiting; none while it runs (or on a failure).
std::optional<WaitStatus> reap_if_ended(pid_t pid) {
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return std::nullopt;
  return WaitStatus::from_raw(raw);
}

// A child killed when its handle was dropped on the event loop: it is reaped
// here once it has ended, so that the loop never waits for it. Should the
// loop go away first, the handle's destructor reaps it off the loop.
asio::awaitable<void> reap_dropped(ChildProcess child) {
  co_await child.wait();
}

const char* signal_name(int signal) {
  // sigabbrev_np gives the name without its "SIG" prefix.
  return ::sigabbrev_np(signal);
}

}  // namespace

// ---------------------------------------------------------------------------

WaitStatus WaitStatus::from_raw(int raw) {
  WaitStatus status;
  status.raw = raw;
  if (WIFEXITED(raw)) {
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
    status.core_dumped = WCOREDUMP(raw);
  }
  return status;
}

std::string exit_status_text(const WaitStatus& status) {
  if (status.code) return fmt::format("exit status: {}", *status.code);
  if (status.signal) {
    std::string text = fmt::format("signal: {}", *status.signal);
    if (const char* name = signal_name(*status.signal)) text += fmt::format(" (SIG{})", name);
    if (status.core_dumped) text += " (core dumped)";
    return text;
  }
  return fmt::format("unrecognised wait status: {} {:#x}", status.raw, status.raw);
}

// ---------------------------------------------------------------------------

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      executor_(std::move(other.executor_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      status_(std::move(other.status_)) {
  other.executor_.reset();
  other.stdin_.reset();
  other.stdout_.reset();
  other.stderr_.reset();
  other.status_.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    executor_ = std::move(other.executor_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    status_ = std::move(other.status_);
    other.executor_.reset();
    other.stdin_.reset();
    other.stdout_.reset();
    other.stderr_.reset();
    other.status_.reset();
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  release();
}

void ChildProcess::release() noexcept {
  if (pid_ > 0 && !status_) {
    if (pidfd_.valid()) {
      signal_pidfd(pidfd_.get(), SIGKILL);
    } else {
      ::kill(pid_, SIGKILL);
    }
    if (executor_ && pidfd_.valid() && core::running_in_loop_of(*executor_)) {
      // Dropped on the event loop: the kill takes effect soon, but the loop
      // must not wait for it. A task of the loop reaps the child instead.
      status_ = reap_if_ended(pid_);
      if (!status_) {
        ChildProcess dropped;
        dropped.pid_ = std::exchange(pid_, -1);
        dropped.pidfd_ = std::move(pidfd_);
        dropped.executor_ = executor_;
        asio::co_spawn(*executor_, reap_dropped(std::move(dropped)), asio::detached);
      }
    } else {
      status_ = wait_for_pid(pid_);
    }
  }
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  pidfd_.reset();
  pid_ = -1;
  executor_.reset();
  status_.reset();
}

Result<ChildProcess> ChildProcess::spawn(const asio::any_io_executor& executor,
                                         const SpawnOptions& options) {
  std::optional<Pipe> in_pipe;
  std::optional<Pipe> out_pipe;
  std::optional<Pipe> err_pipe;
  if (options.pipe_stdin) {
    auto p = make_pipe();
    if (!p) return std::unexpected(std::move(p.error()));
    in_pipe = std::move(*p);
  }
  if (options.pipe_stdout) {
    auto p = make_pipe();
    if (!p) return std::unexpected(std::move(p.error()));
    out_pipe = std::move(*p);
  }
  if (options.pipe_stderr) {
    auto p = make_pipe();
    if (!p) return std::unexpected(std::move(p.error()));
    err_pipe = std::move(*p);
  }
  // Copies of the caller's descriptors above the standard streams, so that
  // the child's dup2 calls cannot overwrite one with another.
  FileDescriptor given_stdin;
  FileDescriptor given_stdout;
  for (auto [from, into] :
       {std::pair{options.stdin_fd, &given_stdin}, std::pair{options.stdout_fd, &given_stdout}}) {
    if (from < 0) continue;
    int copy = ::fcntl(from, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (copy < 0) return std::unexpected(Error::from_errno(errno));
    into->reset(copy);
  }
  auto report = make_pipe();
  if (!report) return std::unexpected(std::move(report.error()));

  std::string program = options.program.string();
  std::string working_directory = options.working_directory.string();
  std::vector<std::string> arg_storage;
  arg_storage.reserve(options.args.size() + 1);
  arg_storage.push_back(program);
  for (const auto& a : options.args)
    arg_storage.push_back(a);
  std::vector<char*> argv;
  argv.reserve(arg_storage.size() + 1);
  for (auto& a : arg_storage)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  ChildPlan plan;
  plan.program = program.c_str();
  plan.argv = argv.data();
  plan.working_directory = working_directory.empty() ? nullptr : working_directory.c_str();
  plan.stdin_fd = in_pipe ? in_pipe->read.get() : given_stdin.valid() ? given_stdin.get() : -1;
  plan.stdout_fd = out_pipe               ? out_pipe->write.get()
                   : given_stdout.valid() ? given_stdout.get()
                                          : -1;
  plan.stderr_fd = err_pipe ? err_pipe->write.get() : -1;
  plan.report_fd = report->write.get();
  plan.parent_death_signal = options.parent_death_signal;
  plan.parent = ::getpid();
  long open_max = ::sysconf(_SC_OPEN_MAX);
  plan.open_max = open_max > 0 && open_max < INT_MAX ? static_cast<int>(open_max) : 1024;

  // The parent-death signal of the child is tied to the thread that forks,
  // not to the process: it fires when this thread ends. Children are spawned
  // on the io_context threads, which live as long as the program.
  pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(Error::from_errno(errno));
  if (pid == 0) run_child(plan);

  // Parent. Our copies of the child's ends go, so that the reads see the end
  // of the stream once the child closes its own, and the child sees the end
  // of its input once we close ours.
  if (in_pipe) in_pipe->read.reset();
  if (out_pipe) out_pipe->write.reset();
  if (err_pipe) err_pipe->write.reset();
  report->write.reset();

  int child_errno = 0;
  std::size_t got = 0;
  while (got < sizeof child_errno) {
    ssize_t n = ::read(report->read.get(), reinterpret_cast<char*>(&child_errno) + got,
                       sizeof child_errno - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > 0) {
    // The child failed before or at exec and has reported it: it has exited
    // or is about to, so this wait ends at once, also on the event loop.
    wait_for_pid(pid);
    if (got < sizeof child_errno) child_errno = EIO;
    return std::unexpected(Error::from_errno(child_errno));
  }

  ChildProcess child;
  child.pid_ = pid;
  child.executor_ = executor;
  int pidfd = open_pidfd(pid);
  if (pidfd < 0) {
    int err = errno;
    // The destructor kills and reaps through the plain process id.
    return std::unexpected(Error::from_errno(err));
  }
  child.pidfd_.reset(pidfd);

  try {
    if (in_pipe) child.stdin_.emplace(executor, in_pipe->write.release());
    if (out_pipe) child.stdout_.emplace(executor, out_pipe->read.release());
    if (err_pipe) child.stderr_.emplace(executor, err_pipe->read.release());
  } catch (const boost::system::system_error& e) {
    return std::unexpected(Error::from_error_code(e.code()));
  }
  return child;
}

std::optional<asio::posix::stream_descriptor> ChildProcess::take_stdin() {
  return std::exchange(stdin_, std::nullopt);
}

std::optional<asio::posix::stream_descriptor> ChildProcess::take_stdout() {
  return std::exchange(stdout_, std::nullopt);
}

std::optional<asio::posix::stream_descriptor> ChildProcess::take_stderr() {
  return std::exchange(stderr_, std::nullopt);
}

Result<std::optional<WaitStatus>> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return no_process_error();
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(Error::from_errno(errno));
  if (r == 0) return std::optional<WaitStatus>();
  status_ = WaitStatus::from_raw(raw);
  return status_;
}

asio::awaitable<Result<WaitStatus>> ChildProcess::wait() {
  for (;;) {
    Result<std::optional<WaitStatus>> now = try_wait();
    if (!now) co_return std::unexpected(std::move(now.error()));
    if (*now) co_return **now;

    // The pidfd turns readable when the child ends. A duplicate is watched,
    // because the descriptor object closes what it holds.
    int watched = ::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 0);
    if (watched < 0) co_return std::unexpected(Error::from_errno(errno));
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    asio::posix::stream_descriptor watch(executor, watched);
    auto [ec] = co_await watch.async_wait(asio::posix::stream_descriptor::wait_read,
                                          asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::unexpected(Error::from_error_code(ec));
  }
}

Result<void> ChildProcess::send_signal(int signal) {
  if (status_) return {};
  if (pid_ <= 0 || !pidfd_.valid()) return no_process_error();
  if (signal_pidfd(pidfd_.get(), signal) != 0) {
    return std::unexpected(Error::from_errno(errno));
  }
  return {};
}

Result<WaitStatus> ChildProcess::wait_blocking() {
  if (status_) return *status_;
  if (pid_ <= 0) return no_process_error();
  if (executor_) core::expect_off_loop(*executor_, "ChildProcess::wait_blocking");
  status_ = wait_for_pid(pid_);
  return *status_;
}

Result<WaitStatus> ChildProcess::kill_and_wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return no_process_error();
  if (executor_) core::expect_off_loop(*executor_, "ChildProcess::kill_and_wait");
  Result<void> sent = send_signal(SIGKILL);
  // A child that has ended but is not reaped yet refuses no signal, so a
  // failure here is a real one.
  if (!sent) return std::unexpected(std::move(sent.error()));
  status_ = wait_for_pid(pid_);
  return *status_;
}

asio::awaitable<Result<WaitStatus>> ChildProcess::kill_and_reap() {
  if (status_) co_return *status_;
  if (pid_ <= 0) co_return no_process_error();
  Result<void> sent = send_signal(SIGKILL);
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  co_return co_await wait();
}

}  // namespace vantrell::runtime
