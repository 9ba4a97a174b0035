// Test helper: spawns `PROGRAM ARGS...` through ChildProcess, prints the
// child's process id on a line of its own and exits at once, without
// dropping the handle. The child must then be ended by its parent-death
// signal, not by the handle's kill on drop.

#include <unistd.h>

#include <cstdio>

#include <boost/asio/io_context.hpp>

#include "client-runtime/process/child_process.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  boost::asio::io_context io;
  vantrell::runtime::SpawnOptions options;
  options.program = argv[1];
  for (int i = 2; i < argc; ++i)
    options.args.push_back(argv[i]);
  // Its own pipe, so that the child does not hold on to ours.
  options.pipe_stdout = true;
  auto child = vantrell::runtime::ChildProcess::spawn(io.get_executor(), options);
  if (!child) return 3;
  std::printf("%d\n", static_cast<int>(child->pid()));
  std::fflush(stdout);
  ::_exit(0);
}
