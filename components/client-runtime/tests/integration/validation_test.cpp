// The core's configuration check with the stand-in core in its test mode and
// with small scripts in its place: acceptance, refusals with their output in
// the message and the log (secret masked), the bounded capture, the time
// limit, the candidate file, and a packaged core that is missing or broken.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-runtime/engine/validation.hpp"
#include "run_task.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using vantrell::testing::run_task;
using vantrell::testing::TempDir;
using vantrell::testing::write_text;

constexpr const char* kSecret = "s3cr3t-Token";
constexpr const char* kConfig =
    "mixed-port: 17890\nmode: rule\nsecret: \"s3cr3t-Token\"\n"
    "proxies:\n  - {name: a, type: ss, server: 192.0.2.1, port: 1, cipher: aes-128-gcm, "
    "password: x}\nrules:\n  - MATCH,a\n";

std::vector<std::string> texts(const core::ClientLog& log) {
  std::vector<std::string> out;
  for (const auto& line : core::log_lines(log))
    out.push_back(*line);
  return out;
}

class Validation : public ::testing::Test {
 protected:
  fs::path core_path() const { return resources_.path() / "mihomo"; }

  void use_stand_in() { fs::create_symlink(vantrell::testing::stand_in_program(), core_path()); }

  // A shell script in the core's place; it gets "-t -d DIR -f FILE".
  void use_script(const std::string& body) {
    write_text(core_path(), "#!/bin/sh\n" + body + "\n");
    ::chmod(core_path().c_str(), 0755);
  }

  void refuse_with(const std::string& out, const std::string& err, int code = 1) {
    write_text(
        runtime_.path() / "stand-in-faults.json",
        fmt::format(R"({{"validation": {{"exit_code": {}, "stdout": "{}", "stderr": "{}"}}}})",
                    code, out, err));
  }

  CoreValidationContext context(std::chrono::milliseconds limit = kValidationTimeLimit) {
    CoreValidationContext c;
    c.resources_dir = resources_.path();
    c.secret = kSecret;
    c.log = log_;
    c.time_limit = limit;
    return c;
  }

  core::Result<void> validate(std::string text = kConfig, bool global_override = false,
                              CoreValidationContext c = {}) {
    if (c.resources_dir.empty()) c = context();
    return run_task(
        io_, validate_config(std::move(c), runtime_.path(), std::move(text), global_override));
  }

  std::vector<std::string> candidates() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(runtime_.path())) {
      std::string name = entry.path().filename().string();
      if (name.starts_with(".candidate-")) out.push_back(name);
    }
    return out;
  }

  boost::asio::io_context io_;
  TempDir resources_;
  TempDir runtime_;
  core::ClientLog log_;
};

TEST_F(Validation, AcceptedConfiguration) {
  use_stand_in();
  core::BlockingPool pool(1);
  CoreValidationContext c = context();
  c.blocking_pool = &pool;
  auto result = validate(kConfig, false, c);
  ASSERT_TRUE(result) << result.error().chain_text();
  EXPECT_THAT(texts(log_), IsEmpty());
  EXPECT_THAT(candidates(), IsEmpty());
}

TEST_F(Validation, RefusalOfTheRealCheck) {
  use_stand_in();
  auto result = validate("mode: sideways\n");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(),
              MatchesRegex("mihomo 配置校验失败（exit status: 1）：\n"
                           "configuration file .*/\\.candidate-[A-Za-z0-9]{6}\\.yaml test failed: "
                           "invalid mode: sideways"));
  ASSERT_EQ(texts(log_).size(), 1u);
  EXPECT_THAT(texts(log_)[0], MatchesRegex("\\[配置校验\\] configuration file .* test failed: "
                                           "invalid mode: sideways"));
  EXPECT_THAT(candidates(), IsEmpty());
}

TEST_F(Validation, RefusalMasksTheSecretInMessageAndLog) {
  use_stand_in();
  refuse_with("bad key s3cr3t-Token here\\r\\n\\n   \\nsecond s3cr3t-Tokens3cr3t-Token",
              "  stderr s3cr3t-Token\\n");
  auto result = validate();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "mihomo 配置校验失败（exit status: 1）：\n"
            "bad key [密钥] here\r\n\n   \nsecond [密钥][密钥]\n  stderr [密钥]");
  EXPECT_THAT(texts(log_),
              ElementsAre("[配置校验] bad key [密钥] here", "[配置校验] second [密钥][密钥]",
                          "[配置校验]   stderr [密钥]"));
  EXPECT_EQ(result.error().chain_text().find(kSecret), std::string::npos);
  EXPECT_THAT(candidates(), IsEmpty());
}

TEST_F(Validation, GlobalOverrideRefusalLogsNothing) {
  use_stand_in();
  refuse_with("rule-set missing s3cr3t-Token", "more");
  auto result = validate(kConfig, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain_text(), "内核拒绝全局覆写，请检查规则和规则集配置");
  EXPECT_THAT(texts(log_), IsEmpty());
  EXPECT_THAT(candidates(), IsEmpty());
}

struct RefusalCase {
  std::string name;
  std::string script;
  std::string message;
};

class Refusals : public Validation, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, Message) {
  use_script(GetParam().script);
  auto result = validate();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain_text(), GetParam().message);
  EXPECT_THAT(candidates(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, Refusals,
    ::testing::Values(
        RefusalCase{"Silent", "exit 2",
                    "mihomo 配置校验失败（exit status: 2）：\n内核未返回错误详情"},
        RefusalCase{"BlankOutput", "printf ' \\n\\t\\n'; printf '\\r\\n' >&2; exit 1",
                    "mihomo 配置校验失败（exit status: 1）：\n内核未返回错误详情"},
        RefusalCase{"Killed", "echo dying; kill -KILL $$",
                    "mihomo 配置校验失败（signal: 9 (SIGKILL)）：\ndying"},
        RefusalCase{"InvalidUtf8", "printf 'bad \\377\\376 bytes'; exit 1",
                    "mihomo 配置校验失败（exit status: 1）：\nbad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
        // The streams close at once, the program still runs for a while and
        // is waited for.
        RefusalCase{"ClosesItsStreamsFirst", "exec >&- 2>&-; sleep 0.3; exit 3",
                    "mihomo 配置校验失败（exit status: 3）：\n内核未返回错误详情"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Validation, LongRefusalKeepsTheTailInTheMessageAndEveryLineInTheLog) {
  // 60 lines of 48 characters and a line feed: 2940 characters.
  use_script(
      "i=10; while [ $i -lt 70 ]; do printf 'line %02d %040d\\n' $i 0; i=$((i+1)); done; "
      "exit 1");
  auto result = validate();
  ASSERT_FALSE(result);
  std::string message = result.error().message();
  std::string head = "mihomo 配置校验失败（exit status: 1）：\n";
  ASSERT_TRUE(message.starts_with(head));
  std::string detail = message.substr(head.size());
  EXPECT_EQ(detail.size(), 2048u);
  EXPECT_TRUE(detail.ends_with(fmt::format("line 69 {:040d}", 0))) << detail;
  std::vector<std::string> lines = texts(log_);
  ASSERT_EQ(lines.size(), 60u);
  EXPECT_EQ(lines.front(), fmt::format("[配置校验] line 10 {:040d}", 0));
  EXPECT_EQ(lines.back(), fmt::format("[配置校验] line 69 {:040d}", 0));
}

TEST_F(Validation, CandidateFileIsPrivateNewAndInTheRuntimeDirectory) {
  // Arguments: -t -d DIR -f FILE.
  use_script(
      "[ \"$1 $2 $4\" = '-t -d -f' ] || exit 9; stat -c '%a' \"$5\"; dirname \"$5\"; "
      "basename \"$5\"; [ \"$3\" = \"$(dirname \"$5\")\" ] && echo same-dir; cat \"$5\"; exit 1");
  auto result = validate("key: value s3cr3t-Token\n");
  ASSERT_FALSE(result);
  std::vector<std::string> lines = texts(log_);
  ASSERT_EQ(lines.size(), 5u) << result.error().message();
  EXPECT_EQ(lines[0], "[配置校验] 600");
  EXPECT_EQ(lines[1], "[配置校验] " + runtime_.path().string());
  EXPECT_THAT(lines[2], MatchesRegex("\\[配置校验\\] \\.candidate-[A-Za-z0-9]{6}\\.yaml"));
  EXPECT_EQ(lines[3], "[配置校验] same-dir");
  EXPECT_EQ(lines[4], "[配置校验] key: value [密钥]");
  EXPECT_THAT(candidates(), IsEmpty());
}

TEST_F(Validation, CandidateNamesAreNotReused) {
  // Two checks at once: each has its own file, neither sees the other's.
  use_script("sleep 0.2; cat \"$5\"; exit 1");
  core::Result<void> first;
  core::Result<void> second;
  boost::asio::co_spawn(io_, validate_config(context(), runtime_.path(), "first", false),
                        [&](std::exception_ptr, core::Result<void> r) { first = std::move(r); });
  auto result = validate("second");
  io_.restart();
  io_.run();
  ASSERT_FALSE(first);
  ASSERT_FALSE(result);
  EXPECT_THAT(first.error().message(), ::testing::EndsWith("：\nfirst"));
  EXPECT_THAT(result.error().message(), ::testing::EndsWith("：\nsecond"));
  EXPECT_THAT(candidates(), IsEmpty());
}

TEST_F(Validation, TimeLimitKillsTheCore) {
  // Closes its streams and keeps running: only the limit ends the wait.
  use_script("exec >&- 2>&-; exec sleep 30");
  auto result = validate(kConfig, false, context(std::chrono::milliseconds(500)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain_text(), "内核配置校验超时");
  // Killed and reaped by the time the check returns, however far it got:
  // this process has no child left, running or ended.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "the core still runs";
  EXPECT_EQ(errno, ECHILD);
  EXPECT_THAT(candidates(), IsEmpty());
}

TEST_F(Validation, PackagedCoreMissingOrNotAFile) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string message;
  };
  std::vector<Case> cases{
      {"missing", [] {}, "安装包内核缺失，请重新安装"},
      {"dangling link", [&] { fs::create_symlink(resources_.path() / "gone", core_path()); },
       "安装包内核缺失，请重新安装"},
      {"directory", [&] { fs::create_directory(core_path()); }, "安装包内核不是有效文件"},
      {"link to a directory", [&] { fs::create_directory_symlink(resources_.path(), core_path()); },
       "安装包内核不是有效文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(core_path());
    c.prepare();
    auto result = validate();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_THAT(candidates(), IsEmpty());
  }
}

TEST_F(Validation, CoreThatCannotStart) {
  write_text(core_path(), "#!/bin/sh\nexit 0\n");
  ::chmod(core_path().c_str(), 0644);
  auto result = validate();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "无法启动内核校验程序：" + resources_.path().string());
  ASSERT_NE(result.error().cause(), nullptr);
  EXPECT_EQ(result.error().cause()->chain_text(), core::Error::from_errno(EACCES).chain_text());
  EXPECT_THAT(candidates(), IsEmpty());
}

TEST_F(Validation, MissingRuntimeDirectory) {
  use_stand_in();
  auto result =
      run_task(io_, validate_config(context(), runtime_.path() / "absent", kConfig, false));
  ASSERT_FALSE(result);
  EXPECT_TRUE(core::is_not_found(result.error()));
}

// --- the capture on its own ---------------------------------------------------

class Capture : public ::testing::Test {
 protected:
  core::Result<ValidationOutput> capture(const std::string& script, bool pipes = true) {
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", script};
    options.pipe_stdout = pipes;
    options.pipe_stderr = pipes;
    auto child = ChildProcess::spawn(io_.get_executor(), options);
    EXPECT_TRUE(child);
    return run_task(io_, capture_validation_output(*child));
  }

  boost::asio::io_context io_;
  TempDir dir_;
};

TEST_F(Capture, KeepsTheFirst64KiBOfEachStreamAndReadsToTheEnd) {
  // 1 MiB on each stream, a pattern that shows where the kept part ends.
  std::string pattern;
  for (int i = 0; pattern.size() < 1024 * 1024; ++i)
    pattern += fmt::format("{:07d}\n", i);
  pattern.resize(1024 * 1024);
  write_text(dir_.path() / "big", pattern);
  auto out =
      capture(fmt::format("cat '{0}'; cat '{0}' >&2; exit 0", (dir_.path() / "big").string()));
  ASSERT_TRUE(out) << out.error().chain_text();
  EXPECT_TRUE(out->status.success());
  EXPECT_EQ(out->stdout_bytes, pattern.substr(0, 65536));
  EXPECT_EQ(out->stderr_bytes, pattern.substr(0, 65536));
}

TEST_F(Capture, EmptyStreamsAndDataLeftInThePipe) {
  auto silent = capture("exit 0");
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->stdout_bytes, "");
  EXPECT_EQ(silent->stderr_bytes, "");
  // Written and gone before anything was read.
  auto left = capture("printf 'left\\nover'; printf x >&2; exit 5");
  ASSERT_TRUE(left);
  EXPECT_EQ(left->status.code, 5);
  EXPECT_EQ(left->stdout_bytes, "left\nover");
  EXPECT_EQ(left->stderr_bytes, "x");
}

TEST_F(Capture, ChildWithoutPipes) {
  auto out = capture("exit 0", false);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().chain_text(), "无法读取校验输出");
}

}  // namespace
}  // namespace vantrell::runtime
