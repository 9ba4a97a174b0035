#pragma once

// A system tool the DNS helper runs (`ip`, `resolvectl`): always the file of
// that name in /usr/bin, after "/", "/usr" and "/usr/bin" and the file
// itself passed the install tree's ownership and type rules; run with the
// environment cleared but for PATH and LC_ALL=C, from "/", with standard
// input from the null device. No shell is ever involved.

#include <string>
#include <vector>

#include "client-runtime/trust/failure.hpp"
#include "client-runtime/trust/trusted.hpp"

namespace vantrell::launcher {

struct SystemTool {
  std::string program;  // the checked path
};

runtime::trust::Checked<SystemTool> system_tool_command(const runtime::trust::InstallTree& tree,
                                                        const std::string& name);

// Runs the tool to its end with standard output captured (at most 1 MiB);
// standard error is inherited. The output, or the system error; an exit
// other than success is reported as `false` beside the output.
struct ToolRun {
  bool success = false;
  std::string output;
};
runtime::trust::Checked<ToolRun> run_system_tool(const SystemTool& tool,
                                                 const std::vector<std::string>& args);

// Replaces this process with the tool; returns the system error when exec fails.
runtime::trust::Failure exec_system_tool(const SystemTool& tool,
                                         const std::vector<std::string>& args);

}  // namespace vantrell::launcher
