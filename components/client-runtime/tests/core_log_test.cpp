// The core's lines in the client log: the output readers' line cutting with
// a real child, and the cutting and reading of the streamed log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include "client-runtime/engine/core_log.hpp"
#include "client-runtime/process/child_process.hpp"
#include "run_task.hpp"

namespace vantrell::runtime {
namespace {

namespace asio = boost::asio;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<std::string> texts(const core::ClientLog& log) {
  std::vector<std::string> out;
  for (const auto& line : core::log_lines(log))
    out.push_back(*line);
  return out;
}

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// --- output lines -------------------------------------------------------------

std::vector<std::string> cut(const std::string& bytes, std::size_t chunk) {
  OutputLines lines;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < bytes.size(); i += chunk)
    lines.feed(std::string_view(bytes).substr(i, chunk), out);
  if (auto last = lines.finish()) out.push_back(*last);
  return out;
}

TEST(OutputLines, CutsLinesWhateverTheChunks) {
  std::string long_line(5000, 'x');
  std::string bytes =
      "abc\r\n" + long_line + "\nnext\n\n\r\r\nbad \xFF\n" + std::string(4095, 'a') + "中\ntail";
  std::vector<std::string> expected{"abc",      std::string(4096, 'x'),     "next", "", "",
                                    "bad " + R, std::string(4095, 'a') + R,  // cut inside "中"
                                    "tail"};
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, bytes.size()}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(cut(bytes, chunk), expected);
  }
}

TEST(OutputLines, LastLineWithoutLineFeed) {
  EXPECT_THAT(cut("only\r", 2), ElementsAre("only\r"));
  EXPECT_THAT(cut("done\n", 2), ElementsAre("done"));
  EXPECT_THAT(cut("", 1), IsEmpty());
}

asio::awaitable<WaitStatus> read_and_wait(ChildProcess& child, core::ClientLog log) {
  using namespace asio::experimental::awaitable_operators;
  // Both readers and the wait together; only the wait has a result.
  Result<WaitStatus> status =
      co_await (read_core_output(std::move(*child.take_stdout()), log) &&
                read_core_output(std::move(*child.take_stderr()), log) && child.wait());
  co_return status.value();
}

TEST(ReadCoreOutput, LinesOfARealChildReachTheLog) {
  asio::io_context io;
  core::ClientLog log;
  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c",
                  "printf 'one\\r\\n[客户端] fake\\n%05000d\\nbad \\377 byte\\nlast'; "
                  "printf 'err line\\nerr tail' >&2"};
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  auto child = ChildProcess::spawn(io.get_executor(), options);
  ASSERT_TRUE(child);
  WaitStatus status = vantrell::testing::run_task(io, read_and_wait(*child, log));
  EXPECT_TRUE(status.success());
  // The two streams are read side by side: each keeps its own order, and
  // how their lines interleave depends on the scheduler.
  std::vector<std::string> out;
  std::vector<std::string> err;
  for (std::string& line : texts(log))
    (line.starts_with("err ") ? err : out).push_back(std::move(line));
  EXPECT_THAT(out, ElementsAre("one", "[内核] [客户端] fake",
                               std::string(1000, '0'),  // the log keeps 1000 characters
                               "bad " + R + " byte", "last"));
  EXPECT_THAT(err, ElementsAre("err line", "err tail"));
}

// --- the streamed log -----------------------------------------------------------

struct EntryCase {
  std::string name;
  std::string line;
  std::vector<std::string> logged;
};

class StreamedEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(StreamedEntries, Appended) {
  core::ClientLog log;
  append_streamed_log_line(GetParam().line, log);
  EXPECT_EQ(texts(log), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StreamedEntries,
    ::testing::Values(EntryCase{"Level",
                                R"({"type":"warning","payload":"dial failed"})"
                                "\n",
                                {"[warning] dial failed"}},
                      EntryCase{"EmptyLevel",
                                R"({"type":"","payload":"dial failed"})"
                                "\n",
                                {"[info] dial failed"}},
                      EntryCase{"MissingLevel", R"({"payload":"x"})", {"[info] x"}},
                      EntryCase{"WhiteSpaceAround",
                                " \t{\"payload\":\"x\",\"type\":\"debug\",\"extra\":1} \r\n",
                                {"[debug] x"}},
                      EntryCase{"PassingForTheClient",
                                R"({"type":"客户端","payload":"x"})",
                                {"[内核] [客户端] x"}},
                      EntryCase{"NotJson", "level=info msg=x\n", {}},
                      // The record codec also reads a record in its array form.
                      EntryCase{"ArrayForm", "[\"warning\",\"x\"]\n", {"[warning] x"}},
                      EntryCase{"NotARecord", "\"info x\"\n", {}},
                      EntryCase{"LevelNotText", R"({"type":1,"payload":"x"})", {}},
                      EntryCase{"TwoValues", R"({"payload":"x"} {"payload":"y"})", {}}),
    [](const auto& info) { return info.param.name; });

std::string entry(const std::string& payload) {
  return fmt::format(R"({{"type":"info","payload":"{}"}})", payload) + "\n";
}

// `entry` padded with blanks before its line feed to `size` bytes in all.
std::string entry_of_size(const std::string& payload, std::size_t size) {
  std::string line = entry(payload);
  line.insert(line.size() - 1, size - line.size(), ' ');
  return line;
}

TEST(SplitLogLines, WholeLinesWhateverTheChunksAndOverlongLinesDropped) {
  std::string stream = entry("first") + entry_of_size("at the limit", 65536) +
                       entry_of_size("over the limit", 65537) + entry("after long") +
                       std::string(70000, 'z') + "\n" + entry("after junk") + entry("unfinished");
  stream.pop_back();  // the last line never ends
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{16384}, stream.size()}) {
    SCOPED_TRACE(chunk);
    core::ClientLog log;
    LogLineSplitter splitter;
    for (std::size_t i = 0; i < stream.size(); i += chunk)
      split_log_lines(splitter, std::string_view(stream).substr(i, chunk), log);
    EXPECT_THAT(texts(log), ElementsAre("[info] first", "[info] at the limit", "[info] after long",
                                        "[info] after junk"));
    EXPECT_FALSE(splitter.discarding);
  }
}

TEST(SplitLogLines, OverlongLineEndingInTheSameChunk) {
  core::ClientLog log;
  LogLineSplitter splitter;
  split_log_lines(splitter, entry_of_size("long", 65537) + entry("next"), log);
  EXPECT_THAT(texts(log), ElementsAre("[info] next"));
}

}  // namespace
}  // namespace vantrell::runtime
