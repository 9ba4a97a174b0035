// Interrupting the configuration transaction at every step: a single file
// operation failing, the process dying (every operation from that step on
// failing), and a real child process killed there. After the next start's
// recovery the targets must hold either the whole old set or the whole new
// set, and a commit reported as done must hold the new set.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "client-core/storage/profile_transaction.hpp"
#include "hooked_files.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

// The contents of the targets; none for a missing file.
using FileSet = std::map<std::string, std::optional<std::string>>;

struct PlannedChange {
  std::string target;
  std::optional<std::string> content;  // none: removal
};

struct Scenario {
  std::string name;
  FileSet before;  // what the data directory holds first
  std::vector<PlannedChange> changes;
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

constexpr const char* kOldProfile = "profiles/6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11.yaml";
constexpr const char* kNewProfile = "profiles/{0B2D4F60-1A3C-4E5F-8091-A2B3C4D5E6F7}.yaml";

std::vector<Scenario> scenarios() {
  return {
      {.name = "ImportOverDeletedProfile",
       .before = {{"settings.json", "{\"secret\":\"old\"}"},
                  {"profiles.json", "[old]"},
                  {kOldProfile, "proxies: [old]\n"},
                  {kNewProfile, std::nullopt}},
       .changes = {{"settings.json", "{\"secret\":\"new\"}"},
                   {"profiles.json", "[new]"},
                   {kOldProfile, std::nullopt},
                   {kNewProfile, "proxies: [new]\n"}}},
      {.name = "OverrideAndRuntime",
       .before = {{"merge.yaml", "old: 1\n"},
                  {"settings.json", "{\"v\":1}"},
                  {"runtime/config.yaml", std::nullopt},
                  {"profiles.json", std::nullopt}},
       .changes = {{"merge.yaml", ""},
                   {"runtime/config.yaml", "mode: rule\n"},
                   {"profiles.json", std::nullopt},
                   {"settings.json", "{\"v\":2}"}}},
  };
}

FileSet after(const Scenario& s) {
  FileSet out = s.before;
  for (const auto& c : s.changes)
    out[c.target] = c.content;
  return out;
}

void lay_out(const fs::path& data, const FileSet& files) {
  fs::create_directories(data / "profiles");
  fs::create_directories(data / "runtime");
  for (const auto& [name, content] : files) {
    if (content) write_file(data / name, *content);
  }
}

FileSet snapshot(const fs::path& data, const FileSet& names) {
  FileSet out;
  for (const auto& [name, unused] : names) {
    const fs::path p = data / name;
    out[name] = fs::exists(p) ? std::optional<std::string>(read_file(p)) : std::nullopt;
  }
  return out;
}

std::string describe(const FileSet& set) {
  std::string out;
  for (const auto& [name, content] : set)
    out += name + " = " + (content ? "\"" + *content + "\"" : "(none)") + "\n";
  return out;
}

// The caller's side of a commit: stage, prepare, apply; roll back when apply
// fails; drop the transaction on any other failure. True when the commit was
// reported as done.
bool commit(const fs::path& data, const Scenario& s, TransactionFiles& files) {
  auto tx = begin_profile_transaction(data, files);
  if (!tx) return false;
  for (const auto& c : s.changes) {
    auto staged = c.content ? stage_write(*tx, data / c.target, *c.content)
                            : stage_removal(*tx, data / c.target);
    if (!staged) return false;
  }
  if (!prepare_profile_transaction(*tx)) return false;
  if (apply_profile_transaction(*tx)) return true;
  (void)rollback_profile_transaction(*tx);
  return false;
}

// The next start: recovery on the real file system, then the check.
void expect_whole_set_after_restart(const fs::path& data, const Scenario& s, bool reported_done,
                                    const std::string& where) {
  auto recovered = recover_profile_transaction(data);
  ASSERT_TRUE(recovered) << where << ": " << recovered.error().chain_text();
  EXPECT_FALSE(fs::exists(data / "profile-transaction.json")) << where;

  const FileSet now = snapshot(data, s.before);
  const bool is_old = now == s.before;
  const bool is_new = now == after(s);
  EXPECT_TRUE(is_old || is_new) << where << ": a mix of old and new files:\n" << describe(now);
  if (reported_done) {
    EXPECT_TRUE(is_new) << where << ": a reported commit was undone";
  }

  // The data directory is usable again: a new transaction may begin.
  EXPECT_TRUE(begin_profile_transaction(data)) << where;
}

class TransactionCrash : public ::testing::TestWithParam<Scenario> {};

TEST_P(TransactionCrash, CommitRunsThroughWithoutInterruption) {
  const Scenario& s = GetParam();
  TempDir dir(memory_backed_temp_base());
  lay_out(dir.path(), s.before);
  ASSERT_TRUE(commit(dir.path(), s, system_transaction_files()));
  EXPECT_EQ(snapshot(dir.path(), s.before), after(s));
  auto recovered = recover_profile_transaction(dir.path());
  ASSERT_TRUE(recovered);
  EXPECT_FALSE(*recovered);
}

TEST_P(TransactionCrash, SingleFailureAtEveryStep) {
  const Scenario& s = GetParam();
  for (std::size_t n = 1;; ++n) {
    TempDir dir(memory_backed_temp_base());
    lay_out(dir.path(), s.before);
    auto files = HookedFiles::failing_once_at(n);
    const bool done = commit(dir.path(), s, files);
    const std::string where = "failure at step " + std::to_string(n);
    expect_whole_set_after_restart(dir.path(), s, done, where);
    if (!files.refused()) {
      EXPECT_TRUE(done) << where;
      break;
    }
    // A failure before the commit point is reported; only clean-up after it
    // (deleting the backups) may fail unnoticed.
    if (done) {
      EXPECT_EQ(snapshot(dir.path(), s.before), after(s)) << where;
    }
  }
}

TEST_P(TransactionCrash, ProcessDiesAtEveryStep) {
  const Scenario& s = GetParam();
  for (std::size_t n = 1;; ++n) {
    TempDir dir(memory_backed_temp_base());
    lay_out(dir.path(), s.before);
    auto files = HookedFiles::crashing_at(n);
    const bool done = commit(dir.path(), s, files);
    expect_whole_set_after_restart(dir.path(), s, done, "crash at step " + std::to_string(n));
    if (!files.refused()) break;
  }
}

TEST_P(TransactionCrash, RecoveryItselfDiesAtEveryStep) {
  const Scenario& s = GetParam();
  for (std::size_t n = 1;; ++n) {
    TempDir dir(memory_backed_temp_base());
    lay_out(dir.path(), s.before);
    // Every target replaced, the record not yet deleted.
    HookedFiles stop_before_commit(
        [](std::size_t, std::string_view operation, const fs::path& path) -> std::optional<Error> {
          if (operation == "remove_file" && path.filename() == "profile-transaction.json")
            return HookedFiles::injected();
          return std::nullopt;
        });
    {
      auto tx = begin_profile_transaction(dir.path(), stop_before_commit);
      ASSERT_TRUE(tx);
      for (const auto& c : s.changes) {
        ASSERT_TRUE(c.content ? stage_write(*tx, dir / c.target, *c.content)
                              : stage_removal(*tx, dir / c.target));
      }
      ASSERT_TRUE(prepare_profile_transaction(*tx));
      ASSERT_FALSE(apply_profile_transaction(*tx));
      ASSERT_EQ(snapshot(dir.path(), s.before), after(s));
    }

    auto files = HookedFiles::crashing_at(n);
    auto first = recover_profile_transaction(dir.path(), files);
    const std::string where = "recovery crash at step " + std::to_string(n);
    expect_whole_set_after_restart(dir.path(), s, false, where);
    EXPECT_EQ(snapshot(dir.path(), s.before), s.before) << where;
    if (!files.refused()) {
      ASSERT_TRUE(first) << where;
      EXPECT_TRUE(*first);
      break;
    }
  }
}

// A real child process runs the commit and is killed with SIGKILL just
// before step N; the parent then plays the next start.
TEST_P(TransactionCrash, ChildKilledAtEveryStep) {
  const Scenario& s = GetParam();
  for (std::size_t n = 1;; ++n) {
    TempDir dir(memory_backed_temp_base());
    lay_out(dir.path(), s.before);
    const KilledChild child = run_child_killed_at(
        n, [&](TransactionFiles& files) { return commit(dir.path(), s, files); });
    const bool reached = child.reached;
    const int status = child.status;

    const std::string where = "child killed at step " + std::to_string(n);
    if (reached) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << where;
      expect_whole_set_after_restart(dir.path(), s, false, where);
      continue;
    }
    // The commit ran to its end before step N.
    ASSERT_TRUE(WIFEXITED(status)) << where;
    EXPECT_EQ(WEXITSTATUS(status), 0) << where;
    expect_whole_set_after_restart(dir.path(), s, WEXITSTATUS(status) == 0, where);
    EXPECT_EQ(snapshot(dir.path(), s.before), after(s));
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TransactionCrash, ::testing::ValuesIn(scenarios()), CaseName());

}  // namespace
}  // namespace vantrell::core
