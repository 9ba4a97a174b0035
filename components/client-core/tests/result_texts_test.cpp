#include "client-core/i18n/result_texts.hpp"
#include "decode_helpers.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace vantrell::core {
namespace {

using test_support::ip;

using namespace std::chrono_literals;

CheckResult measured(ResultCategory category = 0) {
  CheckResult r;
  r.category = category;
  return r;
}

CheckResult failed_with(std::string error) {
  CheckResult r;
  r.state = CheckState::failed;
  r.error = std::move(error);
  return r;
}

TEST(CategoryLabels, EveryCategoryAndUnknownValues) {
  const std::pair<ResultCategory, std::pair<const char*, const char*>> rows[] = {
      {0, {"确认可用", "Available"}},
      {1, {"部分可用", "Partially available"}},
      {2, {"仅网页可达", "Website reachable"}},
      {3, {"信息已识别", "Identified"}},
      {4, {"不可用或受限", "Unavailable or restricted"}},
      {5, {"结果未确认", "Unconfirmed"}},
      {6, {"超时或失败", "Timed out or failed"}},
      {7, {"未检测", "Not checked"}},
      {8, {"确认可用", "Available"}},
      {255, {"确认可用", "Available"}},
  };
  for (const auto& [category, texts] : rows) {
    EXPECT_EQ(category_label(category, Language::chinese), texts.first) << int(category);
    EXPECT_EQ(category_label(category, Language::english), texts.second) << int(category);
  }
  EXPECT_TRUE(is_category_label(2, "网页可达"));
  EXPECT_FALSE(is_category_label(3, "网页可达"));
  EXPECT_TRUE(is_category_label(6, "超时或失败"));
}

TEST(CategoryLabels, ParseStatusText) {
  struct Row {
    ResultCategory category;
    const char* status;
    const char* english;
  } rows[] = {
      {2, "网页可达", "Website reachable"},
      {0, "可用", "Available"},
      {1, "仅自制内容", "Originals only"},
      {4, "请求限流", "Rate limited"},
      {5, "验证拦截，未确认", "Browser verification blocked the check"},
      {6, "检测失败", "Check failed"},
      // Known status texts only translate under their own category.
      {4, "检测失败", "检测失败"},
      {0, "部分可用", "部分可用"},
      {3, "其他状态", "其他状态"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parse_category_label(row.category, row.status, Language::english), row.english)
        << row.status;
    EXPECT_EQ(parse_category_label(row.category, row.status, Language::chinese), row.status);
  }
}

TEST(CategoryLabels, ResultCategoryAndDisplays) {
  EXPECT_EQ(result_category(nullptr), 7);
  const CheckResult failed = failed_with("x");
  EXPECT_EQ(result_category(&failed), 6);
  const CheckResult partial = measured(1);
  EXPECT_EQ(result_category(&partial), 1);

  EXPECT_EQ(category_filter_display(255), "全部结果");
  EXPECT_EQ(category_filter_display(3), "信息已识别");
  EXPECT_EQ(category_display(4), "不可用或受限");
  EXPECT_EQ(category_choice_display(std::nullopt), "全部分类");
  EXPECT_EQ(category_choice_display("流媒体"), "流媒体");

  EXPECT_EQ(region_filter_display({}), "全部识别地区");
  EXPECT_EQ(region_filter_display({RegionFilter::Kind::unidentified, ""}), "未识别地区");
  EXPECT_EQ(region_filter_display({RegionFilter::Kind::code, "jp"}), "日本");
  EXPECT_EQ(region_filter_display({RegionFilter::Kind::code, "XK"}), "XK");
}

TEST(ProbeTexts, StatusAndRegion) {
  EXPECT_EQ(localize_probe_status("超时", Language::english), "Timed out");
  EXPECT_EQ(localize_probe_status("超时 ", Language::english), "超时 ");
  EXPECT_EQ(localize_probe_status("无法连接", Language::english), "Connection failed");
  EXPECT_EQ(localize_probe_status("检测任务中断", Language::chinese), "检测任务中断");

  EXPECT_EQ(region_text("未提供", true, Language::english), "Not provided");
  EXPECT_EQ(region_text("未提供", false, Language::english), "未提供");
  EXPECT_EQ(region_text("日本", true, Language::english), "日本");
}

TEST(ResultTexts, Latency) {
  CheckResult r = measured();
  EXPECT_EQ(latency_text(r, Language::english), "");
  r.latency = 1999us;  // whole milliseconds, not rounded
  EXPECT_EQ(latency_text(r, Language::english), "1 ms");
  r.latency = 250ms;
  EXPECT_EQ(latency_text(r, Language::chinese), "250 ms");
  r.unmeasured = true;
  EXPECT_EQ(latency_text(r, Language::chinese), "无响应测量");
}

const CheckItem kProbed{"claude-web", "api.claude.ai"};
const CheckItem kPlain{"netflix", std::nullopt};

CheckResult probed_result(std::optional<std::string> region) {
  CheckResult r = measured();
  r.probe = SameDomainProbe{"api.claude.ai", std::move(region)};
  r.exit_address = ip("203.0.113.9");
  return r;
}

TEST(ResultTexts, SameDomainExit) {
  EXPECT_EQ(same_domain_exit_text(kPlain, nullptr, Language::english), std::nullopt);
  EXPECT_EQ(same_domain_exit_text(kProbed, nullptr, Language::english),
            "Same-domain exit: Pending");
  const CheckResult failed = failed_with("超时");
  EXPECT_EQ(same_domain_exit_text(kProbed, &failed, Language::chinese), "同域出口：未确认");

  const CheckResult with_region = probed_result("美国");
  EXPECT_EQ(same_domain_exit_text(kProbed, &with_region, Language::english),
            "Same-domain exit: 203.0.113.9 · United States");
  EXPECT_EQ(same_domain_exit_text(kProbed, &with_region, Language::chinese),
            "同域出口：203.0.113.9 · 美国");
  const CheckResult unknown_region = probed_result("火星");
  EXPECT_EQ(same_domain_exit_text(kProbed, &unknown_region, Language::english),
            "Same-domain exit: 203.0.113.9 · 火星");
  const CheckResult no_region = probed_result(std::nullopt);
  EXPECT_EQ(same_domain_exit_text(kProbed, &no_region, Language::english),
            "Same-domain exit: 203.0.113.9");

  CheckResult other_probe = probed_result(std::nullopt);
  other_probe.probe->name = "other";
  EXPECT_EQ(same_domain_exit_text(kProbed, &other_probe, Language::english),
            "Same-domain exit: Unconfirmed");
}

TEST(ResultTexts, ExitCell) {
  CheckResult r = probed_result(std::nullopt);
  EXPECT_EQ(exit_cell_text(kProbed, &r, Language::english), "Same-domain exit: 203.0.113.9");
  EXPECT_EQ(exit_cell_text(kPlain, &r, Language::english), "");
  r.unmeasured = true;
  EXPECT_EQ(exit_cell_text(kProbed, &r, Language::english),
            "No response measurement\nSame-domain exit: 203.0.113.9");
  EXPECT_EQ(exit_cell_text(kPlain, &r, Language::chinese), "无响应测量");
}

TEST(ResultTexts, LocalizeCheckDetail) {
  const CheckResult plain = measured();
  struct Row {
    const char* id;
    const char* detail;
    const char* english;
  } rows[] = {
      {"any", "原生地区检测结果：JP", "Native region check result: JP"},
      {"github", "HTTP 451 · 平台明确返回地区限制",
       "HTTP 451 · Service reported a regional restriction"},
      {"github", "HTTP 200 · 基础 HTTP 响应检测", "HTTP 200 · Basic HTTP response check"},
      {"github", "HTTP 099 · 基础 HTTP 响应检测", "HTTP 099 · 基础 HTTP 响应检测"},
      {"github", "HTTP 200 · 其他说明", "HTTP 200 · 其他说明"},
      {"other", "HTTP 200 · 基础 HTTP 响应检测", "HTTP 200 · 基础 HTTP 响应检测"},
      {"exit-ip", "内核访问 Cloudflare 的出口 IP · IPv4 · HTTP 200",
       "Core egress IP observed by Cloudflare · IPv4 · HTTP 200"},
      {"exit-ip", "内核访问 Cloudflare 的出口 IP · IPv6 · HTTP 299",
       "Core egress IP observed by Cloudflare · IPv6 · HTTP 299"},
      {"exit-ip", "内核访问 Cloudflare 的出口 IP · IPv4 · HTTP 301",
       "内核访问 Cloudflare 的出口 IP · IPv4 · HTTP 301"},
      {"exit-ip", "内核访问 Cloudflare 的出口 IP · ipv4 · HTTP 200",
       "内核访问 Cloudflare 的出口 IP · ipv4 · HTTP 200"},
      {"any", "检测超时", "检测超时"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(localize_check_detail(row.id, plain, row.detail, Language::english), row.english)
        << row.detail;
  }
  // A failed-unconfirmed result's detail goes through the message catalogue.
  CheckResult unconfirmed = measured(6);
  unconfirmed.status = "检测失败，未确认";
  EXPECT_EQ(localize_check_detail("any", unconfirmed, "检测超时", Language::english),
            "Check timed out");
}

TEST(ResultTexts, CheckDetail) {
  const CheckResult failed = failed_with("订阅下载超时");
  EXPECT_EQ(check_detail_text(kPlain, failed, Language::english),
            "Subscription download timed out");
  EXPECT_EQ(check_detail_text(kPlain, failed, Language::chinese), "订阅下载超时");

  CheckResult unmeasured = probed_result(std::nullopt);
  unmeasured.unmeasured = true;
  EXPECT_EQ(check_detail_text(kProbed, unmeasured, Language::english),
            "Authentication check was not run\nSame-domain exit: 203.0.113.9");
  EXPECT_EQ(check_detail_text(kPlain, unmeasured, Language::english),
            "Authentication check was not run");

  CheckResult ran = probed_result(std::nullopt);
  ran.detail = "原生地区检测结果：JP；api.claude.ai 同域探针出口：203.0.113.9";
  EXPECT_EQ(check_detail_text(kProbed, ran, Language::chinese), ran.detail);
  EXPECT_EQ(check_detail_text(kProbed, ran, Language::english),
            "Native region check result: JP\nSame-domain probe exit (api.claude.ai): 203.0.113.9");

  CheckResult none_ran = measured();
  none_ran.detail = "原生地区检测结果：JP；api.claude.ai 同域探针出口未确认";
  EXPECT_EQ(check_detail_text(kProbed, none_ran, Language::english),
            "Native region check result: JP\nSame-domain probe exit (api.claude.ai): Unconfirmed");

  // Without the expected closing line the whole detail is localised as it is.
  CheckResult other_line = probed_result(std::nullopt);
  other_line.detail = "原生地区检测结果：JP；api.claude.ai 同域探针出口：198.51.100.1";
  EXPECT_EQ(check_detail_text(kProbed, other_line, Language::english),
            "Native region check result: JP；api.claude.ai 同域探针出口：198.51.100.1");
}

TEST(ResultTexts, RegionKeyAndLabelLine) {
  EXPECT_EQ(result_region_key(nullptr), std::nullopt);
  CheckResult r = measured();
  r.region = "Taiwan";
  EXPECT_EQ(result_region_key(&r), "TW");
  r.region = "未提供";
  EXPECT_EQ(result_region_key(&r), std::nullopt);
  const CheckResult failed = failed_with("x");
  EXPECT_EQ(result_region_key(&failed), std::nullopt);

  EXPECT_EQ(join_label_line("标签", "正文"), "标签\n正文");
  EXPECT_EQ(join_label_line("标签", std::nullopt), "标签");
}

}  // namespace
}  // namespace vantrell::core
