// The global override document merge.yaml: reading it with its revision, the
// optimistic check of a save, and every refusal of its text.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "client-core/config/global_override.hpp"
#include "client-core/storage/hash.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

using test_support::CaseName;
using test_support::TempDir;
using test_support::write_file;

// A comment line padded to `size` bytes: a valid, empty YAML document.
std::string comment_of_size(std::size_t size) {
  std::string text = "#";
  text.resize(size, 'x');
  return text;
}

TEST(GlobalOverrideDocument, MissingFileIsEmptyText) {
  TempDir dir;
  auto document = read_global_override_document(dir.path(), true);
  ASSERT_TRUE(document) << document.error().chain_text();
  EXPECT_EQ(document->text, "");
  EXPECT_EQ(document->revision, sha256_hex(""));
  EXPECT_TRUE(document->enabled);

  // Loading an enabled override needs the file.
  auto loaded = load_global_override(dir.path(), true, false);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(is_not_found(loaded.error()));
  // Disabled, or for the built-in profile, nothing is read.
  for (auto [enabled, builtin] : {std::pair{false, false}, std::pair{true, true}}) {
    auto none = load_global_override(dir.path(), enabled, builtin);
    ASSERT_TRUE(none) << none.error().chain_text();
    EXPECT_FALSE(none->has_value());
  }
}

TEST(GlobalOverrideDocument, SaveChecksRevisionAndEnabledState) {
  TempDir dir;
  const std::string stored = "append-rules:\n  - MATCH,DIRECT\n";
  write_file(global_override_file(dir.path()), stored);
  auto document = read_global_override_document(dir.path(), false);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->text, stored);
  EXPECT_EQ(document->revision, sha256_hex(stored));

  const Change change{.text = "prepend-rules: ['DOMAIN,a.example,DIRECT']\n",
                      .enabled = true,
                      .revision = document->revision,
                      .expected_enabled = false};
  auto prepared = prepare_global_override_save(change, dir.path(), false);
  ASSERT_TRUE(prepared) << prepared.error().chain_text();
  EXPECT_EQ(prepared->prepend_rules, std::vector<std::string>{"DOMAIN,a.example,DIRECT"});

  const std::string stale_message = "全局覆写已被另一客户端修改，请刷新后重试";
  // Another client enabled the override meanwhile: same text, other state.
  auto enabled_elsewhere = prepare_global_override_save(change, dir.path(), true);
  ASSERT_FALSE(enabled_elsewhere);
  EXPECT_EQ(enabled_elsewhere.error().message(), stale_message);
  // Another client changed the text: the revision no longer matches.
  write_file(global_override_file(dir.path()), stored + "# edited\n");
  auto edited_elsewhere = prepare_global_override_save(change, dir.path(), false);
  ASSERT_FALSE(edited_elsewhere);
  EXPECT_EQ(edited_elsewhere.error().message(), stale_message);
  // Nothing was written by either attempt.
  EXPECT_EQ(test_support::read_file(global_override_file(dir.path())), stored + "# edited\n");
}

TEST(GlobalOverrideDocument, OnlyRegularFilesAreRead) {
  TempDir dir;
  const auto target = dir / "real.yaml";
  write_file(target, "prepend-rules: []\n");
  const auto link = dir / "link.yaml";
  std::filesystem::create_symlink(target, link);
  const auto fifo = dir / "fifo.yaml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.yaml");

  for (const auto& path : {link, fifo, dir / "folder.yaml"}) {
    auto read = read_override_draft(path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error().message(), "覆写草稿不是普通文件") << path;
  }
  // merge.yaml itself as a link to a regular file.
  std::filesystem::create_symlink(target, global_override_file(dir.path()));
  auto document = read_global_override_document(dir.path(), true);
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().message(), "覆写草稿不是普通文件");
  EXPECT_TRUE(read_override_draft(target));
}

TEST(GlobalOverrideDocument, SizeLimit) {
  TempDir dir;
  const auto path = dir / "draft.yaml";
  write_file(path, comment_of_size(kGlobalOverrideLimit));
  auto at_limit = read_override_draft(path);
  ASSERT_TRUE(at_limit) << at_limit.error().chain_text();
  EXPECT_EQ(at_limit->size(), kGlobalOverrideLimit);
  auto parsed = parse_global_override(*at_limit);
  ASSERT_TRUE(parsed) << parsed.error().chain_text();
  EXPECT_EQ(*parsed, GlobalOverride{});

  write_file(path, comment_of_size(kGlobalOverrideLimit + 1));
  auto over = read_override_draft(path);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "配置超过 128 KiB 限制");
  auto too_long = parse_global_override(comment_of_size(kGlobalOverrideLimit + 1));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message(), "全局覆写不能超过 131072 字节");
}

TEST(GlobalOverrideText, EmptyAndNullAreTheEmptyOverride) {
  for (std::string_view text : {"", "~\n", "# only a comment\n", "{}\n"}) {
    auto parsed = parse_global_override(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().chain_text();
    EXPECT_EQ(*parsed, GlobalOverride{}) << text;
  }
}

TEST(GlobalOverrideText, KeepsProvidersInOrderAndMergeKeysLiteral) {
  auto parsed = parse_global_override(
      "rule-providers:\n"
      "  zeta: {type: inline, behavior: domain, payload: [a.example]}\n"
      "  alpha:\n"
      "    type: http\n"
      "    behavior: ipcidr\n"
      "    url: https://example.com/list.yaml\n"
      "    path: ./ruleset/list.yaml\n"
      "    interval: 86400\n"
      "prepend-rules:\n"
      "  - RULE-SET,alpha,DIRECT\n");
  ASSERT_TRUE(parsed) << parsed.error().chain_text();
  ASSERT_EQ(parsed->rule_providers.size(), 2u);
  EXPECT_EQ(parsed->rule_providers.entry(0).key, YamlValue("zeta"));
  EXPECT_EQ(parsed->rule_providers.entry(1).key, YamlValue("alpha"));
  EXPECT_EQ(*parsed->rule_providers.find("alpha")->as_mapping().find("interval"), YamlValue(86400));
}

struct OverrideRefusalCase {
  std::string name;
  std::string text;
  std::string message;
};

class GlobalOverrideRefusal : public ::testing::TestWithParam<OverrideRefusalCase> {};

TEST_P(GlobalOverrideRefusal, Refuses) {
  auto parsed = parse_global_override(GetParam().text);
  ASSERT_FALSE(parsed) << GetParam().text;
  EXPECT_EQ(parsed.error().message(), GetParam().message) << parsed.error().chain_text();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GlobalOverrideRefusal,
    ::testing::Values(
        // Shape errors name where the reader stopped.
        OverrideRefusalCase{"UnknownKey", "prepend-rules: []\nrules: []\n",
                            "全局覆写 YAML 格式错误 · 2:1"},
        OverrideRefusalCase{"MergeKeyAtTop", "<<: {prepend-rules: []}\n",
                            "全局覆写 YAML 格式错误 · 1:1"},
        OverrideRefusalCase{"RepeatedKey", "append-rules: []\n# again\nappend-rules: []\n",
                            "全局覆写 YAML 格式错误 · 3:1"},
        OverrideRefusalCase{"RepeatedProvider",
                            "rule-providers:\n  a: {type: inline, behavior: domain}\n"
                            "  a: {type: inline, behavior: domain}\n",
                            "全局覆写 YAML 格式错误 · 3:3"},
        OverrideRefusalCase{"RulesNotStrings", "append-rules:\n  - [a]\n",
                            "全局覆写 YAML 格式错误 · 2:5"},
        OverrideRefusalCase{"ProvidersNotMapping", "rule-providers: [a]\n",
                            "全局覆写 YAML 格式错误 · 1:17"},
        OverrideRefusalCase{"TopLevelList", "- a\n", "全局覆写 YAML 格式错误 · 1:1"},
        OverrideRefusalCase{"Syntax", "append-rules: [a\n", "全局覆写 YAML 格式错误 · 2:1"},
        // The checks of each provider.
        OverrideRefusalCase{"BlankName",
                            "rule-providers:\n  '  ': {type: inline, behavior: domain}\n",
                            "全局规则集名称必须是非空字符串"},
        OverrideRefusalCase{"NumberName",
                            "rule-providers:\n  1: {type: inline, behavior: domain}\n",
                            "全局规则集名称必须是非空字符串"},
        OverrideRefusalCase{"DefinitionNotMapping", "rule-providers:\n  a: [inline]\n",
                            "全局规则集必须是配置对象"},
        OverrideRefusalCase{"MergeKeyInProvider",
                            "rule-providers:\n  a: {type: inline, behavior: domain}\n"
                            "  b:\n    <<: {type: inline, behavior: domain}\n",
                            "全局规则集不支持 YAML 合并键"},
        OverrideRefusalCase{"MergeKeyThroughAnchor",
                            "rule-providers:\n  a: &base {type: inline, behavior: domain}\n"
                            "  b:\n    <<: *base\n    type: inline\n    behavior: domain\n",
                            "全局规则集不支持 YAML 合并键"},
        OverrideRefusalCase{"TypeCapitals",
                            "rule-providers:\n  a: {type: HTTP, behavior: domain}\n",
                            "全局规则集类型必须是 http、file 或 inline"},
        OverrideRefusalCase{"BehaviorMissing", "rule-providers:\n  a: {type: inline}\n",
                            "全局规则集 behavior 必须是 domain、ipcidr 或 classical"},
        OverrideRefusalCase{"HttpWithoutUrl",
                            "rule-providers:\n  a: {type: http, behavior: domain}\n",
                            "HTTP 规则集缺少地址"},
        OverrideRefusalCase{
            "HttpFtp",
            "rule-providers:\n  a: {type: http, behavior: domain, url: 'ftp://a.example/x'}\n",
            "HTTP 规则集地址必须使用 http 或 https"},
        OverrideRefusalCase{
            "HttpNoHost", "rule-providers:\n  a: {type: http, behavior: domain, url: 'https://'}\n",
            "HTTP 规则集地址必须使用 http 或 https"},
        // libcurl's parser reads a host out of the path here; the address has none.
        OverrideRefusalCase{
            "HttpEmptyAuthority",
            "rule-providers:\n  a: {type: http, behavior: domain, url: 'https:///x'}\n",
            "HTTP 规则集地址必须使用 http 或 https"},
        OverrideRefusalCase{
            "HttpOnlyUserAndPort",
            "rule-providers:\n  a: {type: http, behavior: domain, url: 'http://u@:80/x'}\n",
            "HTTP 规则集地址必须使用 http 或 https"},
        OverrideRefusalCase{"FileWithoutPath",
                            "rule-providers:\n  a: {type: file, behavior: classical}\n",
                            "本地规则集缺少路径"},
        OverrideRefusalCase{"PathNotString",
                            "rule-providers:\n  a: {type: inline, behavior: domain, path: [a]}\n",
                            "全局规则集路径必须是字符串"},
        OverrideRefusalCase{
            "PathBareName",
            "rule-providers:\n  a: {type: file, behavior: domain, path: local.yaml}\n",
            "全局规则集路径必须指向运行目录下的子目录，例如 ruleset/local.yaml"},
        OverrideRefusalCase{
            "PathAbsolute",
            "rule-providers:\n  a: {type: file, behavior: domain, path: /etc/rules.yaml}\n",
            "全局规则集路径必须指向运行目录下的子目录，例如 ruleset/local.yaml"},
        OverrideRefusalCase{
            "PathParent",
            "rule-providers:\n  a: {type: file, behavior: domain, path: ruleset/../../x.yaml}\n",
            "全局规则集路径必须指向运行目录下的子目录，例如 ruleset/local.yaml"},
        OverrideRefusalCase{
            "PathBackslash",
            "rule-providers:\n  a: {type: file, behavior: domain, path: 'ruleset\\x.yaml'}\n",
            "全局规则集路径必须指向运行目录下的子目录，例如 ruleset/local.yaml"},
        OverrideRefusalCase{
            "PathDotOnly",
            "rule-providers:\n  a: {type: file, behavior: domain, path: ./local.yaml}\n",
            "全局规则集路径必须指向运行目录下的子目录，例如 ruleset/local.yaml"},
        OverrideRefusalCase{
            "InvalidThirdAppendRule",
            "append-rules:\n  - MATCH,DIRECT\n  - DOMAIN,a.example,DIRECT\n  - DOMAIN,,DIRECT\n",
            "全局覆写 append-rules[3] 规则无效"}),
    CaseName{});

TEST(GlobalOverrideText, AcceptedPaths) {
  for (std::string_view path :
       {"ruleset/local.yaml", "./ruleset/local.yaml", "rules/deep/er/list.txt"}) {
    const std::string text =
        "rule-providers:\n  a: {type: file, behavior: domain, path: '" + std::string(path) + "'}\n";
    auto parsed = parse_global_override(text);
    EXPECT_TRUE(parsed) << path << ": " << parsed.error().chain_text();
  }
  // An inline provider needs no path.
  EXPECT_TRUE(parse_global_override("rule-providers:\n  a: {type: inline, behavior: domain}\n"));
}

TEST(GlobalOverrideText, FormatErrorKeepsTheReaderErrorInTheChain) {
  auto parsed = parse_global_override("prepend-rules: []\nrules: []\n");
  ASSERT_FALSE(parsed);
  const auto* reader = parsed.error().payload<YamlReadError>();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->mark.line, 2u);
  EXPECT_NE(reader->message.find("unknown field `rules`"), std::string::npos) << reader->message;
}

}  // namespace
}  // namespace vantrell::core
