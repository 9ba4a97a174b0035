#pragma once

// A private X server for the tests that draw on a real display: Xvfb picks a
// free display number itself and reports it (-displayfd), so parallel test
// runs never collide. The server ends with the object.

#include <string>

#include "test_daemon.hpp"

namespace vantrell::ui::testing {

class VirtualDisplay {
 public:
  // One screen of `width` x `height`; `display()` is empty when the server
  // could not start.
  VirtualDisplay(int width, int height)
      : server_({"Xvfb", "-displayfd", "3", "-screen", "0",
                 std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                 "-noreset"},
                3) {
    if (!server_.first_line().empty()) display_ = ":" + server_.first_line();
  }

  const std::string& display() const { return display_; }

 private:
  TestDaemon server_;
  std::string display_;
};

}  // namespace vantrell::ui::testing
