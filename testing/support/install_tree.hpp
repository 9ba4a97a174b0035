#pragma once

// A whole install tree in a temporary directory for the TUN tests: a system
// root holding opt/vantrell (the programs, libexec/resolvectl and
// resources/ with mihomo and core.json) and usr/bin with the stand-ins of
// the system tools, every part owned by root and closed to others, as the
// trust rules want it. Only a root test process can build one that passes;
// the tests skip otherwise. Programs are run in it as another user
// (`run_as`), the way an ordinary desktop user meets them.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in.hpp"

namespace vantrell::testing {

struct InstallTreeFiles {
  // Installed as opt/vantrell/vantrell-tun-launcher and libexec/resolvectl.
  std::filesystem::path launcher;
  // Installed as resources/mihomo; core.json records its SHA-256.
  std::filesystem::path core;
  // Installed as opt/vantrell/vantrell (the authorisation helper).
  std::filesystem::path desktop;
  // Installed as usr/bin/{pkexec,pkttyagent,resolvectl,ip,sudo}.
  std::filesystem::path tool;
};

// The user the tests run the programs as.
inline constexpr uid_t kOrdinaryUid = 65534;
inline constexpr gid_t kOrdinaryGid = 65534;

class TestInstallTree {
 public:
  explicit TestInstallTree(const InstallTreeFiles& files);

  // The system root of the tree.
  const std::filesystem::path& root() const { return root_; }
  // `fixed` (an absolute path of the installed system) in this tree.
  std::filesystem::path path(std::string_view fixed) const;

  // The calls a stand-in tool recorded: per call, the line "call ruid=R
  // euid=E" and then its arguments.
  std::vector<std::vector<std::string>> calls(std::string_view tool) const;
  void set_tool_mode(std::string_view tool, std::string_view mode) const;

  // A directory of the tree where `kOrdinaryUid` may write (its data).
  std::filesystem::path user_dir() const;

 private:
  TempDir dir_;
  std::filesystem::path root_;
};

struct ProgramRun {
  int exit_code = -1;  // 128 + signal when ended by one
  std::string out;
  std::string err;
};

// Runs `program` with `args` as `uid`/`gid` (no supplementary groups) and
// the environment `env`, capturing both output streams.
ProgramRun run_as(uid_t uid, gid_t gid, const std::filesystem::path& program,
                  const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// Whether this process may build trees that pass the trust rules (root) and
// the file system takes file capabilities; the reason when not.
std::string install_tree_unavailable();

// The value of "status <key>" in a probe core's report ("CapAmb:" →
// "0000000000003000").
std::string probe_status(const std::string& report, std::string_view key);

}  // namespace vantrell::testing
