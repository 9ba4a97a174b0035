// vantrell: the desktop program (see startup/desktop_main.hpp).

#include <csignal>
#include <string>
#include <vector>

#include "desktop/startup/desktop_main.hpp"

int main(int argc, char** argv) {
  // A UI process that went away shows up as a write error of its pipe.
  std::signal(SIGPIPE, SIG_IGN);
  return vantrell::desktop::desktop_main(std::vector<std::string>(argv, argv + argc));
}
