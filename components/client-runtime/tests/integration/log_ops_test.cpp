// The client log as a client reads, clears and exports it from a local
// engine's data directory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-runtime/engine/log_ops.hpp"
#include "engine_harness.hpp"

namespace vantrell::runtime::test {
namespace {

namespace fs = std::filesystem;

class LogOps : public EngineHarness {};

TEST_F(LogOps, ExportJoinsTheLinesAndClearingEmptiesTheLog) {
  Engine& engine = open();
  core::append_log(engine.client_log, "a");
  core::append_log(engine.client_log, "b");

  auto lines = run(read_logs(engine));
  ASSERT_TRUE(lines) << lines.error().chain_text();
  EXPECT_EQ(*lines, (std::vector<std::string>{"a", "b"}));

  auto path = run(export_logs(engine));
  ASSERT_TRUE(path) << path.error().chain_text();
  EXPECT_EQ(fs::path(*path), data() / "logs-export.txt");
  EXPECT_EQ(testing::read_text(*path), "a\nb");

  ASSERT_TRUE(run(clear_logs(engine)));
  lines = run(read_logs(engine));
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());

  // An empty log exports an empty file over the previous one.
  path = run(export_logs(engine));
  ASSERT_TRUE(path) << path.error().chain_text();
  EXPECT_EQ(fs::file_size(*path), 0u);
}

TEST_F(LogOps, AnExportThatCannotBeWrittenLeavesNoFileAndSaysWhy) {
  Engine& engine = open();
  core::append_log(engine.client_log, "a");
  // A directory where the export goes: the atomic write cannot replace it.
  fs::create_directories(data() / "logs-export.txt" / "occupied");
  auto path = run(export_logs(engine));
  ASSERT_FALSE(path);
  EXPECT_FALSE(path.error().chain_text().empty());
  EXPECT_TRUE(fs::is_directory(data() / "logs-export.txt"));
}

}  // namespace
}  // namespace vantrell::runtime::test
