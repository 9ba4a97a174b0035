// A core for the launcher's tests: reports what it was started with (its
// user and capability sets, its arguments, its environment) on standard
// output, one fact per line, and exits. With "--run" first it runs the rest
// as a command found on its PATH (the way the real core runs resolvectl)
// and reports its exit status after the facts.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    for (const char* key : {"Uid:", "CapInh:", "CapPrm:", "CapEff:", "CapAmb:"})
      if (line.rfind(key, 0) == 0) std::printf("status %s\n", line.c_str());
  }
  for (int i = 1; i < argc; ++i)
    std::printf("arg [%s]\n", argv[i]);
  for (char** e = environ; *e; ++e)
    std::printf("env %s\n", *e);
  std::fflush(stdout);
  if (argc > 2 && std::string(argv[1]) == "--run") {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execvp(argv[2], argv + 2);
      std::perror("execvp");
      ::_exit(127);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    std::printf("child-exit %d\n", WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
  }
  return 0;
}
