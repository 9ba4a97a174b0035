// The file chooser's texts, request paths and the local path of a picked URI.

#include <gtest/gtest.h>

#include "desktop-shell/portal/file_chooser.hpp"

namespace vantrell::shell {
namespace {

struct UriCase {
  const char* name;
  const char* uri;
  std::optional<std::string> path;  // none: not a local file
};

class FileUri : public ::testing::TestWithParam<UriCase> {};

TEST_P(FileUri, BecomesALocalPathOrIsRefused) {
  const auto& c = GetParam();
  auto path = file_uri_to_path(c.uri);
  if (c.path) {
    ASSERT_TRUE(path) << path.error().chain_text();
    EXPECT_EQ(path->string(), *c.path);
  } else {
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().code(), "not_local");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileUri,
    ::testing::Values(UriCase{"escaped", "file:///home/user/My%20Subs/a.yaml",
                              "/home/user/My Subs/a.yaml"},
                      UriCase{"localhost", "file://localhost/tmp/a.yaml", "/tmp/a.yaml"},
                      UriCase{"other_host", "file://server/share/a.yaml", std::nullopt},
                      UriCase{"opaque", "mailto:someone@example.com", std::nullopt},
                      UriCase{"nul", "file:///tmp/a%00b", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileUri, TextThatIsNoUriGivesTheParsersError) {
  auto path = file_uri_to_path("no uri at all");
  ASSERT_FALSE(path);
  EXPECT_NE(path.error().code(), "not_local");
  EXPECT_FALSE(path.error().message().empty());
}

TEST(FileChooserTexts, RequestPathTitlesAndWrapper) {
  const std::string token = new_request_token();
  ASSERT_EQ(token.size(), 8u + 32u);
  EXPECT_TRUE(token.starts_with("vantrell"));
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef", 8), std::string::npos);
  EXPECT_NE(new_request_token(), token);
  EXPECT_EQ(portal_request_path(":1.42", token),
            "/org/freedesktop/portal/desktop/request/1_42/" + token);

  EXPECT_EQ(file_chooser_title(core::Language::chinese, ChooserPurpose::theme_pack), "选择主题包");
  EXPECT_EQ(file_chooser_title(core::Language::english, ChooserPurpose::subscription_yaml),
            "Select subscription YAML file");
  EXPECT_EQ(file_chooser_failure_message(core::Language::chinese, "未选择文件"),
            "无法打开系统文件选择器：未选择文件；也可直接填写 YAML 路径。");
  EXPECT_EQ(file_chooser_failure_message(core::Language::english, "The file picker failed"),
            "Could not open the system file picker: The file picker failed. You can also enter "
            "the YAML path directly.");
}

}  // namespace
}  // namespace vantrell::shell
