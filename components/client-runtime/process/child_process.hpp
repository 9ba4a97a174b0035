#pragma once

// A child process of ours: fork and exec with optional pipes on standard
// input, output and standard error, a pidfd to watch it without races on reused
// process ids, the raw wait status, and kill-on-drop. The parent-death signal
// is set in the child before exec, so a child never outlives a crashed parent
// (it would keep its ports and the next start would fail).
//
// A ChildProcess is move-only. Dropping one that has not been waited for
// kills the child with SIGKILL and reaps it, so no zombie and no orphan is
// left behind. Dropped on the event loop its pipes are registered on, the
// handle never waits there: the child is reaped by a task of that loop once
// it has ended (by the handle's destructor off the loop should the loop go
// first).

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "client-core/error/error.hpp"
#include "client-core/storage/file_descriptor.hpp"

namespace vantrell::runtime {

using core::Error;
using core::Result;

struct SpawnOptions {
  std::filesystem::path program;
  // Arguments after the program name (argv[0] is the program path).
  std::vector<std::string> args;
  // Standard input from a pipe whose write end the parent takes
  // (take_stdin); otherwise the child shares this process's standard input.
  bool pipe_stdin = false;
  bool pipe_stdout = false;
  bool pipe_stderr = false;
  // A descriptor of the caller's that becomes the child's standard input or
  // output (the null device, one end of a socket pair); -1 for the rules
  // above. The caller keeps and closes its own copy.
  int stdin_fd = -1;
  int stdout_fd = -1;
  // Sent to the child when the thread that spawned it ends (the kernel ties
  // the signal to the thread, not the process); 0 for none. Spawn from
  // threads that live as long as the program (the io_context threads).
  int parent_death_signal = SIGKILL;
  // Working directory for the child; the parent's own when empty.
  std::filesystem::path working_directory;
};

// How a child ended, from its raw wait status.
struct WaitStatus {
  int raw = 0;
  std::optional<int> code;    // exit code of an ordinary exit
  std::optional<int> signal;  // the signal that ended it
  bool core_dumped = false;

  bool success() const { return code == 0; }
  static WaitStatus from_raw(int raw);
};

// "exit status: 1", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)";
// a signal without a known name is written by number only.
std::string exit_status_text(const WaitStatus& status);

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts the program (run as given: no search of PATH; a relative path is
  // taken from the working directory). The environment and every stream
  // without a pipe are this process's own; no other descriptor
  // is inherited; no signal is blocked and SIGPIPE has its default action.
  // The pipes are registered on `executor`. A program that cannot be
  // executed (missing, not executable, bad working directory) fails here
  // with the system error; no child is left behind.
  static Result<ChildProcess> spawn(const boost::asio::any_io_executor& executor,
                                    const SpawnOptions& options);

  bool valid() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The pipe ends, each handed out once; empty when not piped or already taken.
  // Closing the standard input end tells the child that its input has ended.
  std::optional<boost::asio::posix::stream_descriptor> take_stdin();
  std::optional<boost::asio::posix::stream_descriptor> take_stdout();
  std::optional<boost::asio::posix::stream_descriptor> take_stderr();

  // Whether the child has ended, without waiting; reaps it when it has.
  Result<std::optional<WaitStatus>> try_wait();

  // Waits (asynchronously, on the pidfd) until the child ends and reaps it.
  // The object must outlive the wait; cancelling the wait leaves the child
  // running.
  boost::asio::awaitable<Result<WaitStatus>> wait();

  // Sends a signal; a child already reaped is not signalled (success).
  Result<void> send_signal(int signal);

  // Waits for the child to end and reaps it, blocking the calling thread:
  // never on the event loop.
  Result<WaitStatus> wait_blocking();

  // SIGKILL and reap; the status of the ended child. Waits for the child:
  // never on the event loop (debug builds stop the program there); the loop
  // uses kill_and_reap.
  Result<WaitStatus> kill_and_wait();

  // SIGKILL, then the asynchronous wait; the status of the ended child.
  boost::asio::awaitable<Result<WaitStatus>> kill_and_reap();

  // The status once reaped.
  const std::optional<WaitStatus>& status() const { return status_; }

 private:
  void release() noexcept;

  pid_t pid_ = -1;
  core::FileDescriptor pidfd_;
  std::optional<boost::asio::any_io_executor> executor_;
  std::optional<boost::asio::posix::stream_descriptor> stdin_;
  std::optional<boost::asio::posix::stream_descriptor> stdout_;
  std::optional<boost::asio::posix::stream_descriptor> stderr_;
  std::optional<WaitStatus> status_;
};

}  // namespace vantrell::runtime
