// The texts around the configuration check and the core's paths: output
// bytes as UTF-8, the secret mask, the error detail, and which program runs
// the core.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "client-runtime/engine/core_paths.hpp"
#include "client-runtime/engine/validation.hpp"
#include "client-runtime/process/output_text.hpp"

namespace vantrell::runtime {
namespace {

namespace fs = std::filesystem;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct LossyCase {
  std::string name;
  std::string bytes;
  std::string text;
};

class Utf8Lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, Decodes) {
  EXPECT_EQ(utf8_lossy(GetParam().bytes), GetParam().text);
}

// One U+FFFD per maximal ill-formed subsequence.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8Lossy,
    ::testing::Values(LossyCase{"Ascii", "plain\r\n", "plain\r\n"},
                      LossyCase{"Valid", "配置 \xF0\x9F\x98\x80 é", "配置 \xF0\x9F\x98\x80 é"},
                      LossyCase{"LoneContinuation", "a\x80z", "a" + R + "z"},
                      LossyCase{"InvalidLeads", "\xC0\xC1\xF5\xFF", R + R + R + R},
                      LossyCase{"TruncatedAtEnd", "ab\xE9\x85", "ab" + R},
                      LossyCase{"TruncatedThenAscii", "\xF0\x9F\x98z", R + "z"},
                      LossyCase{"Overlong", "\xE0\x80\x80", R + R + R},
                      LossyCase{"Surrogate", "\xED\xA0\x80", R + R + R},
                      LossyCase{"AboveMax", "\xF4\x90\x80\x80", R + R + R + R},
                      LossyCase{"BrokenThenValid", "\xE9\x85\xE9\x85\x8D", R + "\xE9\x85\x8D"}),
    [](const auto& info) { return info.param.name; });

TEST(MaskControllerSecret, ReplacesEveryOccurrenceLeftToRight) {
  EXPECT_EQ(mask_controller_secret("a=sec b=secsec", "sec"), "a=[密钥] b=[密钥][密钥]");
  // Without overlaps: "aaa" holds "aa" once from the left.
  EXPECT_EQ(mask_controller_secret("aaa", "aa"), "[密钥]a");
  EXPECT_EQ(mask_controller_secret("nothing here", "sec"), "nothing here");
  EXPECT_EQ(mask_controller_secret("empty secret", ""), "empty secret");
}

TEST(CoreErrorDetail, TrimsAndKeepsTheLast2048Characters) {
  EXPECT_EQ(core_error_detail(" \n\t \u3000\n"), "内核未返回错误详情");
  EXPECT_EQ(core_error_detail("\n  short error \r\n"), "short error");
  // Characters, not bytes: 3000 three-byte characters keep the last 2048.
  std::string many;
  for (int i = 0; i < 1000; ++i)
    many += "前中后";
  std::string detail = core_error_detail(many);
  EXPECT_EQ(detail.size(), 2048u * 3);
  EXPECT_TRUE(detail.starts_with("中后"));  // 3000 - 2048 = 952 = 317 * 3 + 1
  std::string exact(2048, 'x');
  EXPECT_EQ(core_error_detail(exact), exact);
  EXPECT_EQ(core_error_detail("y" + exact), exact);
}

struct LauncherCase {
  std::string core;
  uid_t euid;
  std::string program;
};

class InstalledCorePaths : public ::testing::TestWithParam<LauncherCase> {};

TEST_P(InstalledCorePaths, ChoosesTheProgram) {
  EXPECT_EQ(installed_core_paths_for(GetParam().core, GetParam().euid).string(),
            GetParam().program);
}

INSTANTIATE_TEST_SUITE_P(Cores, InstalledCorePaths,
                         ::testing::Values(LauncherCase{"/opt/vantrell/resources/mihomo", 1000,
                                                        "/opt/vantrell/vantrell-tun-launcher"},
                                           LauncherCase{"/opt/vantrell/resources/mihomo", 0,
                                                        "/opt/vantrell/resources/mihomo"},
                                           LauncherCase{"/home/u/vantrell/resources/mihomo", 1000,
                                                        "/home/u/vantrell/resources/mihomo"},
                                           LauncherCase{"/opt/vantrell/resources/mihomo.bak", 1000,
                                                        "/opt/vantrell/resources/mihomo.bak"}));

TEST(PackagedCorePath, ResolvesToTheRealFile) {
  fs::path dir = fs::temp_directory_path() / fmt::format("vantrell-core-path-{}", ::getpid());
  fs::create_directories(dir / "real");
  std::ofstream(dir / "real" / "core-binary") << "x";
  fs::create_directories(dir / "resources");
  fs::create_symlink("../real/core-binary", dir / "resources" / "mihomo");

  auto path = packaged_core_path(dir / "resources");
  ASSERT_TRUE(path) << path.error().chain_text();
  EXPECT_EQ(*path, fs::canonical(dir / "real" / "core-binary"));
  // Not the installed core, so the core runs itself.
  auto program = core_command(dir / "resources");
  ASSERT_TRUE(program);
  EXPECT_EQ(*program, *path);
  EXPECT_EQ(*verifier_command(dir / "resources"), *path);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vantrell::runtime
