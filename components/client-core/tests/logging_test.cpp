#include "client-core/runtime/logging.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vantrell::core {
namespace {

std::vector<std::string> texts(const ClientLog& log) {
  std::vector<std::string> out;
  for (const LogLine& line : log_lines(log))
    out.push_back(*line);
  return out;
}

TEST(ClientLog, KeepsTheNewest500Lines) {
  ClientLog log;
  for (int i = 1; i <= 501; ++i)
    append_log(log, std::to_string(i));
  const auto lines = texts(log);
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines.front(), "2");
  EXPECT_EQ(lines.back(), "501");
}

TEST(ClientLog, LinesAreCutToCharactersNotBytes) {
  ClientLog log;
  append_log(log, std::string(1500, 'a'));
  std::string wide;
  for (int i = 0; i < 1000; ++i)
    wide += "日";
  append_log(log, wide);
  append_log(log, wide + "志");
  std::string mixed = std::string(999, 'a') + "日志";
  append_log(log, mixed);

  const auto lines = texts(log);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string(1000, 'a'));
  EXPECT_EQ(lines[1], wide);  // 1000 three-byte characters, 3000 bytes, stored whole
  EXPECT_EQ(lines[2], wide);
  EXPECT_EQ(lines[3], std::string(999, 'a') + "日");
}

TEST(ClientLog, CoreLinesCannotPassForClientLines) {
  ClientLog log;
  append_core_log(log, "[客户端] 内核已意外停止");
  append_core_log(log, "level=info msg=started");
  append_core_log(log, " [客户端] not at the start");
  append_log(log, "无前缀的客户端行");
  append_log(log, "[客户端] 已恢复系统代理");
  EXPECT_EQ(texts(log),
            (std::vector<std::string>{"[内核] [客户端] 内核已意外停止", "level=info msg=started",
                                      " [客户端] not at the start", "无前缀的客户端行",
                                      "[客户端] 已恢复系统代理"}));
}

TEST(ClientLog, CopiesShareOneQueueAndSnapshotsStayPut) {
  ClientLog log;
  ClientLog copy = log;
  append_log(copy, "one");
  const auto before = log_lines(log);
  append_log(log, "two");
  EXPECT_EQ(before.size(), 1u);
  EXPECT_EQ(texts(copy), (std::vector<std::string>{"one", "two"}));
}

TEST(ClientLog, ConcurrentWritersKeepTheBound) {
  ClientLog log;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([log, t] {
      for (int i = 0; i < 300; ++i) {
        append_core_log(log, "[客户端] " + std::to_string(t) + ":" + std::to_string(i));
      }
    });
  }
  for (auto& w : writers)
    w.join();
  const auto lines = texts(log);
  ASSERT_EQ(lines.size(), 500u);
  for (const auto& line : lines)
    EXPECT_TRUE(line.starts_with("[内核] [客户端] ")) << line;
}

}  // namespace
}  // namespace vantrell::core
