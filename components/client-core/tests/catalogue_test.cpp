#include "client-core/i18n/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client-core/i18n/labels.hpp"

namespace vantrell::core {
namespace {

struct CatalogueCase {
  const char* name;
  std::string chinese;
  std::string english;  // expected English result
};

std::string case_name(const testing::TestParamInfo<CatalogueCase>& info) {
  return info.param.name;
}
void PrintTo(const CatalogueCase& c, std::ostream* os) {
  *os << c.name;
}

class LocalizeEnglish : public testing::TestWithParam<CatalogueCase> {};

TEST_P(LocalizeEnglish, Translates) {
  EXPECT_EQ(localize_message(GetParam().chinese, Language::english), GetParam().english);
}

TEST_P(LocalizeEnglish, ChineseComesBackByteForByte) {
  EXPECT_EQ(localize_message(GetParam().chinese, Language::chinese), GetParam().chinese);
}

// A sample of literal and label entries of each theme, including keys that
// differ only slightly.
INSTANTIATE_TEST_SUITE_P(
    CatalogueEntries, LocalizeEnglish,
    testing::Values(
        CatalogueCase{"settings", "设置已被另一客户端修改，请刷新后重试",
                      "Settings changed in another client; refresh and try again"},
        CatalogueCase{"en_dash_kept", "字号比例应为 80–150%", "Text scale must be 80–150%"},
        CatalogueCase{"subscription_gone", "订阅已不存在", "Subscription no longer exists"},
        CatalogueCase{"subscription_gone_shared", "订阅不存在", "Subscription no longer exists"},
        CatalogueCase{"select_subscription", "请先选择订阅", "Select a subscription first"},
        CatalogueCase{"select_subscription_config", "请先选择订阅配置",
                      "Import and select a subscription first"},
        CatalogueCase{"override_kib", "全局覆写不能超过 128 KiB",
                      "The global override must be at most 128 KiB"},
        CatalogueCase{"override_bytes", "全局覆写不能超过 131072 字节",
                      "The global override must be at most 128 KiB"},
        CatalogueCase{"rule_format", "规则格式应为 类型,内容,策略（MATCH 为 MATCH,策略）",
                      "Use TYPE,CONTENT,POLICY for a rule, or MATCH,POLICY for MATCH"},
        CatalogueCase{"ellipsis", "正在确认 VPN 提交…", "Confirming the VPN commit…"},
        CatalogueCase{"label_entry_check_timed_out", "检测超时", "Check timed out"},
        CatalogueCase{"label_entry_authorization", "已取消系统授权，原设置未改变",
                      "System authorization cancelled. Settings were kept."},
        CatalogueCase{"geo_sha_is_an_entry", "Geo 发布缺少 SHA256 校验信息",
                      "The Geo release is missing SHA256 checksums"},
        CatalogueCase{"download_206", "下载响应不完整（HTTP 206）",
                      "Incomplete download response (HTTP 206)"},
        CatalogueCase{"trailing_space_is_not_a_key", "订阅已不存在 ", "订阅已不存在 "},
        CatalogueCase{"half_width_is_not_a_key", "请先关闭 Claude 保护,再修改 Fake-IP",
                      "请先关闭 Claude 保护,再修改 Fake-IP"},
        CatalogueCase{"unknown_text", "连接超时", "连接超时"}, CatalogueCase{"empty", "", ""}),
    case_name);

// Every prefix, suffix and pattern rule, with the near misses that must fall
// through to later rules or stay unchanged.
INSTANTIATE_TEST_SUITE_P(
    PatternRules, LocalizeEnglish,
    testing::Values(
        CatalogueCase{"override_position", "全局覆写 YAML 格式错误 · 3:7",
                      "Invalid global override YAML · 3:7"},
        CatalogueCase{
            "tun_not_ready",
            "TUN 会话准备失败：子进程未返回有效就绪回执；子进程状态：exit status: "
            "1；请保留网络助手日志",
            "The TUN process did not report readiness. Process status: exit status: 1. Keep the "
            "network helper logs."},
        CatalogueCase{
            "tun_timeout",
            "TUN 会话准备失败：准备内核或通信接口超时；子进程状态：运行中；请保留网络助手日志",
            "Timed out starting the TUN core or socket. Process status: 运行中. Keep the network "
            "helper logs."},
        CatalogueCase{"tun_unknown_reason_falls_through",
                      "TUN 会话准备失败：别的原因；子进程状态：运行中；请保留网络助手日志",
                      "TUN 会话准备失败：别的原因；子进程状态：运行中；请保留网络助手日志"},
        CatalogueCase{"tun_without_status_falls_through",
                      "TUN 会话准备失败：准备内核或通信接口超时；请保留网络助手日志",
                      "TUN 会话准备失败：准备内核或通信接口超时；请保留网络助手日志"},
        CatalogueCase{
            "tun_helper_reason_translated",
            "TUN 授权助手未就绪：TUN 助手响应无效；请检查安装包与系统日志",
            "The TUN helper is not ready. Invalid response from the TUN helper. Check the "
            "installer and system logs."},
        CatalogueCase{
            "tun_helper_reason_unknown", "TUN 授权助手未就绪：进程退出；请检查安装包与系统日志",
            "The TUN helper is not ready. 进程退出. Check the installer and system logs."},
        CatalogueCase{"geo_file", "Geo 发布缺少 geoip.dat", "The Geo release is missing geoip.dat"},
        CatalogueCase{"geo_asn", "Geo 发布缺少 GeoLite2-ASN.mmdb",
                      "The Geo release is missing GeoLite2-ASN.mmdb"},
        CatalogueCase{"geo_unknown_file", "Geo 发布缺少 foo.dat", "Geo 发布缺少 foo.dat"},
        CatalogueCase{"update_http", "更新服务器返回 HTTP 503 Service Unavailable",
                      "The update server returned HTTP 503 Service Unavailable"},
        CatalogueCase{"update_http_code_only", "更新服务器返回 HTTP 404",
                      "The update server returned HTTP 404"},
        CatalogueCase{"update_http_leading_zero", "更新服务器返回 HTTP 099",
                      "更新服务器返回 HTTP 099"},
        CatalogueCase{"update_http_four_digits", "更新服务器返回 HTTP 5030",
                      "更新服务器返回 HTTP 5030"},
        CatalogueCase{"package_http", "安装包下载返回 HTTP 403 禁止",
                      "Package download returned HTTP 403 禁止"},
        CatalogueCase{"release_missing", "版本 1.2.3 缺少本平台安装包或校验文件（linux-amd64）",
                      "Release 1.2.3 is missing the package or checksum for linux-amd64"},
        CatalogueCase{"release_prerelease_bad_platform",
                      "版本 0.8.0-rc.1+build.5 缺少本平台安装包或校验文件（x86_64.deb）",
                      "版本 0.8.0-rc.1+build.5 缺少本平台安装包或校验文件（x86_64.deb）"},
        CatalogueCase{"release_pre_release_ok",
                      "版本 0.8.0-rc.1+build.05 缺少本平台安装包或校验文件（arm64）",
                      "Release 0.8.0-rc.1+build.05 is missing the package or checksum for arm64"},
        CatalogueCase{"release_underscore_platform",
                      "版本 1.2.3 缺少本平台安装包或校验文件（amd64_v2）",
                      "版本 1.2.3 缺少本平台安装包或校验文件（amd64_v2）"},
        CatalogueCase{"release_not_semver", "版本 1.2 缺少本平台安装包或校验文件（amd64）",
                      "版本 1.2 缺少本平台安装包或校验文件（amd64）"},
        CatalogueCase{"release_leading_zero", "版本 01.2.3 缺少本平台安装包或校验文件（amd64）",
                      "版本 01.2.3 缺少本平台安装包或校验文件（amd64）"},
        CatalogueCase{"release_empty_platform", "版本 1.2.3 缺少本平台安装包或校验文件（）",
                      "版本 1.2.3 缺少本平台安装包或校验文件（）"},
        CatalogueCase{"exit_ip", "出口 IP 查询未返回有效结果（HTTP 429）",
                      "Exit IP lookup returned no valid result (HTTP 429)"},
        CatalogueCase{"exit_ip_bad_code", "出口 IP 查询未返回有效结果（HTTP 42）",
                      "出口 IP 查询未返回有效结果（HTTP 42）"},
        CatalogueCase{
            "tried_routes", "内核代理：连接超时；系统网络：请求失败（已尝试可用代理和直连）",
            "Core proxy: 连接超时; System network: 请求失败 (tried available proxies and direct "
            "connections)"},
        CatalogueCase{"tried_routes_translated_detail",
                      "直连：订阅下载超时（已尝试可用代理和直连）",
                      "Direct: Subscription download timed out (tried available proxies and direct "
                      "connections)"},
        CatalogueCase{"route_segments", "内核直连：检测超时；系统代理：订阅下载失败",
                      "Core direct: Check timed out; System proxy: Subscription download failed"},
        CatalogueCase{"route_segment_unknown_label", "内核代理：连接超时；备用线路：请求失败",
                      "内核代理：连接超时；备用线路：请求失败"},
        CatalogueCase{"route_segment_without_colon", "内核代理：连接超时；请求失败",
                      "内核代理：连接超时；请求失败"},
        CatalogueCase{"labelled_full_width", "检测超时：网络不可达", "Check timed out: 网络不可达"},
        CatalogueCase{"labelled_tail_translated", "订阅下载失败：订阅超过 10 MiB 限制",
                      "Subscription download failed: Subscription exceeds the 10 MiB limit"},
        CatalogueCase{"labelled_ascii_colon", "配置无效: 未知字段",
                      "Invalid configuration: 未知字段"},
        CatalogueCase{"labelled_head_unknown_tries_ascii", "未知前缀：x: y", "未知前缀：x: y"},
        CatalogueCase{
            "labelled_vpn_first_line_only", "无法确认 VPN 启动状态：保护服务已停止\n日志：检测超时",
            "Could not confirm VPN start status: The protection service stopped\n日志：检测超时"},
        CatalogueCase{"labelled_rollback_first_line_only", "保护回滚失败：检测超时\n检测超时",
                      "Protection rollback failed: Check timed out\n检测超时"},
        CatalogueCase{"labelled_other_head_whole_tail", "内核重载失败：检测超时\n检测超时",
                      "Core reload failed: 检测超时\n检测超时"},
        CatalogueCase{"position", "位置应为 1–12", "Position must be between 1 and 12"},
        CatalogueCase{"insertion_position", "插入位置应为 1-7",
                      "Insertion position must be between 1 and 7"},
        CatalogueCase{"move_position", "移动位置应为 1-30",
                      "Move position must be between 1 and 30"},
        CatalogueCase{"insertion_position_en_dash", "插入位置应为 1–12", "插入位置应为 1–12"},
        CatalogueCase{"position_not_digits", "位置应为 1–十二", "位置应为 1–十二"},
        CatalogueCase{"position_empty", "位置应为 1–", "位置应为 1–"},
        CatalogueCase{"fake_ip_limit", "Fake-IP 排除项最多 128 个",
                      "Fake-IP exclusions are limited to 128 entries"},
        CatalogueCase{"custom_fake_ip_limit", "Fake-IP 自定义排除项最多 64 个",
                      "Custom Fake-IP exclusions are limited to 64 entries"},
        CatalogueCase{"fake_ip_limit_without_unit", "Fake-IP 排除项最多 128",
                      "Fake-IP 排除项最多 128"},
        CatalogueCase{"fake_ip_limit_no_number", "Fake-IP 排除项最多  个",
                      "Fake-IP 排除项最多  个"},
        CatalogueCase{"subscription_keys_plain", "订阅配置的键必须是不带标签的文本",
                      "Keys in the subscription must be text without tags"},
        CatalogueCase{"runtime_config_limit", "配置超过 64 MiB 限制",
                      "Configuration exceeds the 64 MiB limit"}),
    case_name);

TEST(Catalogue, RowsAreDistinctAndLabelRowsMatchTheirLabels) {
  const auto rows = catalogue_rows();
  EXPECT_EQ(rows.size(), 325u);
  std::set<std::string_view> keys;
  std::size_t label_rows = 0;
  for (const CatalogueRow& row : rows) {
    EXPECT_TRUE(keys.insert(row.chinese).second) << "repeated key " << row.chinese;
    if (row.label) {
      ++label_rows;
      // A label entry's key is the label's own Chinese text.
      EXPECT_EQ(row.label(Language::chinese), row.chinese);
    } else {
      EXPECT_FALSE(row.english.empty()) << row.chinese;
    }
    const auto english = english_message(row.chinese, Language::english);
    ASSERT_TRUE(english) << row.chinese;
    EXPECT_EQ(*english, row.label ? row.label(Language::english) : row.english);
  }
  EXPECT_EQ(label_rows, 18u);
}

TEST(Catalogue, EnglishMessageIsExactWholeTextLookup) {
  EXPECT_FALSE(english_message("订阅已不存在 ", Language::english));
  EXPECT_FALSE(english_message(" 订阅已不存在", Language::english));
  EXPECT_FALSE(english_message("订阅已不存", Language::english));
  EXPECT_FALSE(english_message("检测超时：网络不可达", Language::english));
  EXPECT_EQ(english_message("检测超时", Language::english), "Check timed out");
}

TEST(Catalogue, RouteSegmentsInChineseKeepChineseForm) {
  EXPECT_EQ(localize_route_segments("直连：失败；内核代理：超时", Language::chinese),
            "直连：失败；内核代理：超时");
  EXPECT_EQ(localize_route_segments("直连：检测超时", Language::english),
            "Direct: Check timed out");
  EXPECT_FALSE(localize_route_segments("", Language::english));
  EXPECT_FALSE(localize_route_segments("直连：失败；", Language::english));
}

TEST(Catalogue, LongChainsOfSeparatorsDoNotExhaustTheStack) {
  std::string text;
  for (int i = 0; i < 100000; ++i)
    text += "检测超时：";
  text += "网络不可达";
  const std::string out = localize_message(text, Language::english);
  EXPECT_TRUE(out.starts_with("Check timed out: Check timed out: "));
  EXPECT_TRUE(out.ends_with("检测超时：网络不可达"));

  std::string routes;
  for (int i = 0; i < 100000; ++i)
    routes += "直连：";
  routes += "x";
  EXPECT_TRUE(localize_message(routes, Language::english).starts_with("Direct: Direct: "));
}

TEST(Labels, ChineseOnlyForZhCn) {
  EXPECT_EQ(text_list_separator(Language::chinese), "；");
  EXPECT_EQ(text_list_separator(Language::english), "; ");
  EXPECT_EQ(text_not_checked(Language::english), "Not checked");
  EXPECT_EQ(text_result_unconfirmed(Language::chinese), "结果未确认");
  EXPECT_EQ(text_result_unconfirmed(Language::english), text_unconfirmed(Language::english));
}

}  // namespace
}  // namespace vantrell::core
