// The page presentations: given an application state, the exact rows and
// fields of the proxies, connections, profiles, rules, logs, detection and
// settings pages, in both languages.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ctime>

#include "desktop/presentation/settings_page.hpp"
#include "desktop/presentation/sources.hpp"
#include "presentation_fixture.hpp"

namespace vantrell::desktop::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kConnectionsPage = 3;
constexpr std::uint8_t kLogsPage = 5;
constexpr std::uint8_t kDetectionPage = 7;

// ---- proxies page ----------------------------------------------------------------

class ProxiesPage : public PresentationTest {
 protected:
  ProxiesPage() {
    app.page = kProxiesPage;
    StatusSnapshot status;
    status.groups["G"] =
        ProxyGroupStatus{.type = "Selector",
                         .members = {"slow", "fast", "untested", "timeout", "mid", "DIRECT"},
                         .selected = "fast"};
    status.proxies["fast"] = ProxyRecord{.type = "Trojan", .delay_ms = 999};
    app.status = status;
    app.node_delays["fast"] = NodeDelay{.delay_ms = 120};
    app.node_delays["mid"] = NodeDelay{.delay_ms = 400};
    app.node_delays["slow"] = NodeDelay{.delay_ms = 900};
    app.node_delays["timeout"] = NodeDelay{.delay_ms = 0};
    app.expanded_groups.insert("G");
  }

  // The node cells of the first group, in order, the empty filler dropped.
  std::vector<protocol::NodeRow> cells() {
    std::vector<protocol::NodeRow> out;
    const auto groups = rows(models.proxy_groups);
    if (groups.empty()) return out;
    for (const protocol::NodePair& pair : rows(groups[0].nodes)) {
      out.push_back(pair.left);
      if (pair.right.present) out.push_back(pair.right);
    }
    return out;
  }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& cell : cells())
      out.emplace_back(cell.name.view());
    return out;
  }
};

struct NodeOrderCase {
  const char* name;
  std::uint8_t sort;
  std::vector<std::string> order;
};

class NodeOrder : public ProxiesPage, public ::testing::WithParamInterface<NodeOrderCase> {};

TEST_P(NodeOrder, ListsTheNodesInTheChosenOrder) {
  app.node_sort = GetParam().sort;
  pass();
  EXPECT_EQ(names(), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Sorts, NodeOrder,
    ::testing::Values(
        NodeOrderCase{"LatencyFirst", 0, {"DIRECT", "fast", "mid", "slow", "untested", "timeout"}},
        NodeOrderCase{"LatencyLast", 1, {"DIRECT", "slow", "mid", "fast", "untested", "timeout"}},
        NodeOrderCase{"ByName", 2, {"DIRECT", "fast", "mid", "slow", "timeout", "untested"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxiesPage, NaturalNameOrderKeepsEqualNamesInCoreOrder) {
  app.status->groups["G"].members = {"node-10", "PASS", "node-2", "DIRECT", "a01", "Node-1", "a1"};
  app.node_delays.clear();
  pass();
  EXPECT_EQ(names(), (std::vector<std::string>{"DIRECT", "PASS", "a01", "a1", "Node-1", "node-2",
                                               "node-10"}));
}

TEST_F(ProxiesPage, CellsAndGroupRowInBothLanguages) {
  app.node_sort = 2;
  struct Expected {
    const char* name;
    const char* chinese;
    const char* english;
    std::int32_t tone;
  };
  const Expected expected[] = {
      {"DIRECT", "未测速", "Not tested", 4}, {"fast", "120 ms", "120 ms", 1},
      {"mid", "400 ms", "400 ms", 2},        {"slow", "900 ms", "900 ms", 3},
      {"timeout", "超时", "Timed out", 3},   {"untested", "未测速", "Not tested", 4}};
  for (const bool chinese : {true, false}) {
    app.language = chinese ? core::Language::chinese : core::Language::english;
    app.group_rows_cache.clear();
    pass();
    const auto groups = rows(models.proxy_groups);
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups[0].summary.view(), chinese ? "Selector · 6 个节点" : "Selector · 6 nodes");
    EXPECT_EQ(groups[0].page_text.view(), chinese ? "6 个节点 · 1–6" : "6 nodes · 1–6");
    EXPECT_EQ(groups[0].current.view(), "fast");
    EXPECT_TRUE(groups[0].expanded);
    const auto got = cells();
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(expected[i].name);
      EXPECT_EQ(got[i].id.view(), "G");
      EXPECT_EQ(got[i].name.view(), expected[i].name);
      EXPECT_EQ(got[i].latency_text.view(), chinese ? expected[i].chinese : expected[i].english);
      EXPECT_EQ(got[i].tone, expected[i].tone);
      EXPECT_EQ(got[i].selected, got[i].name.view() == "fast");
    }
    // The client's own test wins over the core's delay; the type is the core's.
    EXPECT_EQ(got[1].type.view(), "Trojan");
    EXPECT_EQ(got[0].type.view(), "");
  }
}

TEST_F(ProxiesPage, TheLastNodePageOfAnOddGroup) {
  std::vector<std::string> members;
  for (int i = 1; i <= 61; ++i)
    members.push_back(fmt::format("n{}", i));
  app.status->groups["G"].members = members;
  app.node_delays.clear();
  app.group_node_offsets["G"] = 60;
  pass();
  const auto groups = rows(models.proxy_groups);
  ASSERT_EQ(groups.size(), 1U);
  EXPECT_EQ(groups[0].page_text.view(), "61 个节点 · 61–61");
  EXPECT_TRUE(groups[0].has_previous);
  EXPECT_FALSE(groups[0].has_next);
  const auto pairs = rows(groups[0].nodes);
  ASSERT_EQ(pairs.size(), 1U);
  EXPECT_EQ(pairs[0].left.name.view(), "n61");
  EXPECT_EQ(pairs[0].right, protocol::NodeRow{});
}

TEST_F(ProxiesPage, PagedGroupsPutTheActiveGroupFirst) {
  app.status->groups.clear();
  for (int i = 0; i < 17; ++i)
    app.status->groups[fmt::format("g{:02}", i)] = ProxyGroupStatus{.members = {"x"}};
  app.status->groups["empty"] = ProxyGroupStatus{};
  app.status->active_group = "g12";
  app.settings.proxy_groups_paginated = true;
  protocol::ContractSnapshot s = pass();
  auto groups = rows(models.proxy_groups);
  ASSERT_EQ(groups.size(), 8U);
  EXPECT_EQ(groups[0].name.view(), "g12");
  EXPECT_EQ(groups[1].name.view(), "g00");
  EXPECT_TRUE(s.proxy_groups_paginated);
  EXPECT_EQ(s.page_range_text.view(), "17 条 · 1–8");

  app.list_page = 100;
  s = pass();
  groups = rows(models.proxy_groups);
  ASSERT_EQ(groups.size(), 1U);
  EXPECT_EQ(groups[0].name.view(), "g16");
  EXPECT_EQ(s.page_start, 16);
}

TEST_F(ProxiesPage, ASearchOpensMatchingGroupsWithTheirMatchingNodes) {
  app.expanded_groups.clear();
  app.status->groups["Tokyo"] = ProxyGroupStatus{.type = "Selector", .members = {"a", "b"}};
  app.status->groups["Other"] =
      ProxyGroupStatus{.type = "Selector", .members = {"tokyo-1", "osaka", "TOKYO-2"}};
  app.page_search_text = "TOKYO";
  pass();
  auto groups = rows(models.proxy_groups);
  ASSERT_EQ(groups.size(), 2U);
  EXPECT_EQ(groups[0].name.view(), "Other");
  EXPECT_TRUE(groups[0].expanded);
  EXPECT_EQ(names(), (std::vector<std::string>{"tokyo-1", "TOKYO-2"}));
  EXPECT_EQ(rows(rows(models.proxy_groups)[1].nodes).size(), 1U);

  // Without a search nothing opens by itself, and the cache entries go.
  app.page_search_text.clear();
  app.group_rows_cache.clear();
  pass();
  groups = rows(models.proxy_groups);
  EXPECT_FALSE(groups[0].expanded);
  EXPECT_TRUE(app.group_rows_cache.empty());
}

// ---- connections page ----------------------------------------------------------

ConnectionStatus connection(std::string id) {
  return ConnectionStatus{.id = std::move(id),
                          .start = "2024-01-02T03:04:05Z",
                          .upload = 2048,
                          .download = 1048576,
                          .host = "example.com",
                          .destination_ip = "1.2.3.4",
                          .destination_port = "443",
                          .network = "tcp",
                          .chains = {"node", "group", "outer"},
                          .rule = "DomainSuffix",
                          .rule_payload = "example.com"};
}

std::string local_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

class ConnectionsPage : public PresentationTest {
 protected:
  ConnectionsPage() {
    app.page = kConnectionsPage;
    app.status = StatusSnapshot{};
  }
};

TEST_F(ConnectionsPage, RowTexts) {
  ConnectionStatus plain = connection("a");
  ConnectionStatus sniffed = connection("b");
  sniffed.sniff_host = "sniffed.example";
  sniffed.upload_rate = 1024;
  sniffed.download_rate = 0;
  sniffed.start = "not a time";
  sniffed.rule = "Match";
  sniffed.rule_payload = "";
  sniffed.network = "udp";
  ConnectionStatus bare = connection("c");
  bare.host = "";
  app.status->connections = {plain, sniffed, bare};
  pass();
  const auto got = rows(models.connection_rows);
  ASSERT_EQ(got.size(), 3U);
  EXPECT_EQ(got[0], (protocol::ConnectionRow{.id = "a",
                                             .host = "example.com:443",
                                             .meta = "tcp · " + local_time(1704164645),
                                             .rule = "DomainSuffix example.com",
                                             .chain = "outer → group → node",
                                             .upload_rate = "—",
                                             .download_rate = "—",
                                             .upload_total = "2.0 KiB",
                                             .download_total = "1.0 MiB"}));
  EXPECT_EQ(got[1].host.view(), "sniffed.example:443");
  EXPECT_EQ(got[1].meta.view(), "udp · not a time");
  EXPECT_EQ(got[1].rule.view(), "Match");
  EXPECT_EQ(got[1].upload_rate.view(), "1.0 KiB/s");
  EXPECT_EQ(got[1].download_rate.view(), "0 B/s");
  EXPECT_EQ(got[2].host.view(), "1.2.3.4:443");
}

TEST_F(ConnectionsPage, AnOffsetPastTheEndShowsTheLastPage) {
  for (int i = 1; i <= 125; ++i)
    app.status->connections.push_back(connection(fmt::format("c{:03}", i)));
  app.list_page = 130;
  const protocol::ContractSnapshot s = pass();
  const auto got = rows(models.connection_rows);
  ASSERT_EQ(got.size(), 5U);
  EXPECT_EQ(got.front().id.view(), "c121");
  EXPECT_EQ(got.back().id.view(), "c125");
  EXPECT_EQ(s.page_range_text.view(), "125 条 · 121–125");
}

struct ConnectionSortCase {
  const char* name;
  std::uint8_t column;
  bool descending;
  const char* key;
  std::vector<std::string> order;
};

class ConnectionSortOrder : public ConnectionsPage,
                            public ::testing::WithParamInterface<ConnectionSortCase> {};

TEST_P(ConnectionSortOrder, SortsByTheColumn) {
  ConnectionStatus a = connection("a");
  a.destination_port = "443";
  a.upload_rate = 5;
  a.start = "2024-01-02T03:04:05+01:00";
  ConnectionStatus b = connection("b");
  b.destination_port = "80";
  b.start = "garbage";
  ConnectionStatus c = connection("c");
  c.upload_rate = 50;
  c.host = "aaa.example";
  c.start = "2024-01-02 03:04:05.5z";
  ConnectionStatus d = connection("d");
  d.destination_port = "80";
  app.status->connections = {a, b, c, d};
  app.connection_sort =
      ConnectionSort{.descending = GetParam().descending, .column = GetParam().column};
  const protocol::ContractSnapshot s = pass();
  EXPECT_EQ(s.connection_sort_key.view(), GetParam().key);
  EXPECT_EQ(s.connection_sort_descending, GetParam().descending);
  std::vector<std::string> ids;
  for (const auto& row : rows(models.connection_rows))
    ids.emplace_back(row.id.view());
  EXPECT_EQ(ids, GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ConnectionSortOrder,
    ::testing::Values(
        ConnectionSortCase{"Unsorted", kConnectionsUnsorted, false, "", {"a", "b", "c", "d"}},
        ConnectionSortCase{"NameThenNumericPort", 0, false, "name", {"c", "b", "d", "a"}},
        ConnectionSortCase{"UploadRateDescending", 3, true, "upload-rate", {"c", "a", "b", "d"}},
        ConnectionSortCase{"UploadRateAscending", 3, false, "upload-rate", {"a", "c", "b", "d"}},
        ConnectionSortCase{"StartAscending", 7, false, "start", {"b", "a", "d", "c"}},
        ConnectionSortCase{"StartDescending", 7, true, "start", {"c", "d", "a", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionsPage, DetailsOfAnEndedConnection) {
  app.status->connections = {connection("a")};
  app.selected_connection = "a";
  protocol::ContractSnapshot s = pass();
  EXPECT_EQ(s.dialog_kind, 10);
  EXPECT_EQ(s.dialog_title.view(), "连接详情");
  EXPECT_EQ(s.dialog_subject_id.view(), "a");
  EXPECT_FALSE(rows(s.dialog_detail_rows).empty());
  EXPECT_EQ(s.dialog_body.view(), "");

  app.selected_connection = "gone";
  english();
  s = pass();
  EXPECT_EQ(s.dialog_kind, 10);
  EXPECT_EQ(s.dialog_title.view(), "Connection details");
  EXPECT_EQ(s.dialog_body.view(),
            "This connection has ended; its details are no longer available.");
  EXPECT_TRUE(rows(s.dialog_detail_rows).empty());

  app.selected_connection.reset();
  s = pass();
  EXPECT_EQ(s.dialog_kind, 0);
  EXPECT_EQ(s.dialog_body.view(), "");
}

TEST_F(ConnectionsPage, DetailRowsInBothLanguages) {
  ConnectionStatus c = connection("a");
  c.destination_ip = "";
  c.host = "example.com.";
  c.upload = 1536;
  c.download = 1ULL << 30;
  app.status->connections = {c};
  app.selected_connection = "a";
  app.connection_lookup =
      ConnectionLookup{.connection_id = "a", .host = "example.com", .address = "93.184.216.34"};
  protocol::ContractSnapshot s = pass();
  const std::vector<protocol::TextPair> chinese{{"连接名称", "example.com."},
                                                {"域名", "example.com."},
                                                {"嗅探域名", "—"},
                                                {"目标 IP", "93.184.216.34"},
                                                {"目标端口", "443"},
                                                {"协议", "tcp"},
                                                {"进程", "—"},
                                                {"匹配规则", "DomainSuffix example.com"},
                                                {"代理链", "outer → group → node"},
                                                {"上传速度", "—"},
                                                {"下载速度", "—"},
                                                {"累计上传", "1.5 KiB"},
                                                {"累计下载", "1.0 GiB"},
                                                {"开始时间", "2024-01-02T03:04:05Z"},
                                                {"连接 ID", "a"}};
  EXPECT_EQ(rows(s.dialog_detail_rows), chinese);
  EXPECT_EQ(s.dialog_copy_text.view().substr(0, 34), "连接名称：example.com.\n域名");

  // A lookup of another connection leaves the address unknown.
  app.connection_lookup->connection_id = "b";
  english();
  s = pass();
  const auto english_rows = rows(s.dialog_detail_rows);
  ASSERT_EQ(english_rows.size(), 15U);
  EXPECT_EQ(english_rows[0], (protocol::TextPair{"Connection", "example.com."}));
  EXPECT_EQ(english_rows[3], (protocol::TextPair{"Destination IP", "—"}));
  EXPECT_EQ(english_rows[14], (protocol::TextPair{"Connection ID", "a"}));
  EXPECT_EQ(s.dialog_copy_text.view().substr(0, 26), "Connection: example.com.\nD");
}

// ---- profiles page --------------------------------------------------------------

TEST_F(PresentationTest, ProfileRowsPagedAndSearched) {
  app.page = 2;
  app.profiles = {profile("p1", "Work", "https://example.com/s"),
                  profile("p2", "Home", "/home/u/home.yaml")};
  app.settings.active_profile = "p2";
  app.settings.profiles_paginated = true;
  protocol::ContractSnapshot s = pass();
  auto got = rows(models.profile_rows);
  ASSERT_EQ(got.size(), 2U);
  EXPECT_EQ(got[0].name.view(), "Work");
  EXPECT_FALSE(got[0].active);
  EXPECT_FALSE(got[0].local);
  EXPECT_TRUE(got[1].active);
  EXPECT_TRUE(got[1].local);
  EXPECT_TRUE(s.profiles_paginated);
  EXPECT_EQ(s.page_range_text.view(), "2 条 · 1–2");

  app.page_search_text = "EXAMPLE.com";
  english();
  s = pass();
  got = rows(models.profile_rows);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].id.view(), "p1");
  EXPECT_EQ(s.page_range_text.view(), "1 items · 1–1");
}

TEST_F(PresentationTest, TheBuiltinProfileIsFoundByItsDisplayName) {
  app.page = 2;
  app.profiles = {profile("d", "默认直连", "", true),
                  profile("w", "Work", "https://example.com/s")};
  english();
  app.page_search_text = "default";
  const protocol::ContractSnapshot s = pass();
  const auto got = rows(models.profile_rows);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].name.view(), "Default direct");
  EXPECT_TRUE(got[0].builtin);
  // Unpaged: one page whatever the offset.
  EXPECT_FALSE(s.profiles_paginated);
  EXPECT_EQ(s.page_range_text.view(), "1 items · 1–1");
}

struct ImportCase {
  const char* name;
  const char* source;
  bool busy;
  bool quitting;
  bool enabled;
};

class ImportDialog : public PresentationTest, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportDialog, ConfirmNeedsASourceAndAnIdleBackend) {
  app.draft_open = true;
  app.draft_source = GetParam().source;
  app.action_running = GetParam().busy;
  app.quitting = GetParam().quitting;
  const protocol::ContractSnapshot s = pass();
  EXPECT_EQ(s.dialog_kind, 3);
  EXPECT_EQ(s.dialog_title.view(), "导入订阅");
  EXPECT_EQ(s.dialog_confirm_label.view(), "导入");
  EXPECT_EQ(s.import_source_input.view(), GetParam().source);
  EXPECT_EQ(s.dialog_confirm_enabled, GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ImportDialog,
                         ::testing::Values(ImportCase{"Spaces", "   ", false, false, false},
                                           ImportCase{"Source", "https://x/s", false, false, true},
                                           ImportCase{"Busy", "https://x/s", true, false, false},
                                           ImportCase{"Quitting", "https://x/s", false, true,
                                                      true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- rules page -------------------------------------------------------------------

TEST_F(PresentationTest, RuleRowsWithSourceFilterAndPositions) {
  app.page = kRulesPage;
  app.rules_page.rows = {core::RuleRow{.id = "c:1",
                                       .raw = "DOMAIN,a.example,DIRECT",
                                       .source = core::RuleSource::custom,
                                       .enabled = true},
                         core::RuleRow{.id = "k:1",
                                       .raw = "GEOSITE,cn,DIRECT",
                                       .source = core::RuleSource::shortcut,
                                       .enabled = false},
                         core::RuleRow{.id = "s:1",
                                       .raw = "MATCH,Proxy",
                                       .source = core::RuleSource::subscription,
                                       .enabled = true}};
  app.rules_page.selected_key = "s:1";
  protocol::ContractSnapshot s = pass();
  auto got = rows(models.rule_rows);
  ASSERT_EQ(got.size(), 3U);
  EXPECT_EQ(got[0], (protocol::RuleRow{.id = "c:1",
                                       .position = "1",
                                       .type = "DOMAIN",
                                       .payload = "a.example",
                                       .policy = "DIRECT",
                                       .source = "自定义",
                                       .selected = false,
                                       .enabled = true,
                                       .text = "DOMAIN,a.example,DIRECT"}));
  EXPECT_TRUE(got[2].selected);
  EXPECT_EQ(s.rule_source_filter_label.view(), "全部来源");
  EXPECT_EQ(s.page_range_text.view(), "3 条 · 1–3");
  EXPECT_TRUE(s.rule_selected);
  EXPECT_EQ(s.selected_rule_text.view(), "MATCH,Proxy");

  // The subscription's rules alone keep their position over all rules.
  app.rules_page.source_filter = 3;
  english();
  s = pass();
  got = rows(models.rule_rows);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].position.view(), "3");
  EXPECT_EQ(got[0].source.view(), "订阅");
  EXPECT_EQ(s.rule_source_filter_label.view(), "订阅");
  EXPECT_EQ(s.page_range_text.view(), "1 items · 1–1");
}

// ---- logs page ----------------------------------------------------------------------

TEST_F(PresentationTest, LogRowsNewestFirstThroughTheLevelFilter) {
  app.page = kLogsPage;
  app.status = StatusSnapshot{};
  app.status->logs = {"time=1 level=info msg=\"started\"", "time=2 level=warning msg=\"slow\"",
                      "[客户端] 内核已退出，请查看日志或重试启动。"};
  protocol::ContractSnapshot s = pass();
  EXPECT_EQ(s.log_level_filter_label.view(), "全部等级");
  auto got = rows(models.log_rows);
  ASSERT_EQ(got.size(), 3U);
  EXPECT_EQ(got[0].value.view(), "[客户端] 内核已退出，请查看日志或重试启动。");
  EXPECT_EQ(got[1].label.view(), "WARN");
  EXPECT_EQ(got[1].tone, 2);
  EXPECT_EQ(got[2].label.view(), "INFO");
  EXPECT_EQ(got[2].tone, 4);

  app.log_level_filter = 3;
  s = pass();
  EXPECT_EQ(s.log_level_filter_label.view(), "WARN");
  got = rows(models.log_rows);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].value.view(), "time=2 level=warning msg=\"slow\"");
  EXPECT_EQ(s.page_range_text.view(), "1 条 · 1–1");
}

TEST_F(PresentationTest, LogDetailsShowTheLineAndCopyItsKey) {
  const std::string line = "[客户端] 内核已停止";
  app.log_detail_key = line;
  protocol::ContractSnapshot s = pass();
  EXPECT_EQ(s.dialog_kind, 13);
  EXPECT_EQ(s.dialog_title.view(), "日志详情");
  EXPECT_EQ(s.dialog_body.view(), line);
  EXPECT_EQ(s.dialog_copy_text.view(), line);
  english();
  s = pass();
  EXPECT_EQ(s.dialog_title.view(), "Log details");
  EXPECT_EQ(s.dialog_body.view(), "[Client] Core stopped");
  EXPECT_EQ(s.dialog_copy_text.view(), line);
}

// ---- detection page ---------------------------------------------------------------

TEST_F(PresentationTest, DetectionWithoutResults) {
  app.page = kDetectionPage;
  for (const bool chinese : {true, false}) {
    app.language = chinese ? core::Language::chinese : core::Language::english;
    const protocol::ContractSnapshot s = pass();
    EXPECT_EQ(s.detection_progress_text.view(), chinese ? "完成 0 / 0" : "Completed 0 / 0");
    EXPECT_EQ(s.detection_progress, 0.0F);
    EXPECT_EQ(s.detection_exit_text.view(), chinese ? "完成检测后显示出口与各类平台结果"
                                                    : "Run the check to see the exit and service "
                                                      "results");
    EXPECT_FALSE(s.detection_running);
    EXPECT_TRUE(s.detection_categories_view);
    EXPECT_EQ(s.detection_category_label.view(), "全部分类");
    EXPECT_EQ(s.detection_result_filter_label.view(), "全部结果");
    EXPECT_EQ(s.detection_region_label.view(), "全部识别地区");
    EXPECT_EQ(s.page_range_text.view(), chinese ? "0 条 · 0–0" : "0 items · 0–0");
    EXPECT_EQ(models.detection_check_rows.size(), 0U);
  }
}

// Three checks in two groups, as the detection subsystem will provide them.
class ThreeChecks : public PresentationSources {
 public:
  std::span<const CatalogEntry> check_catalog() const override { return entries_; }

 private:
  std::vector<CatalogEntry> entries_{{.id = "a", .name = "Alpha", .group = "AI"},
                                     {.id = "b", .name = "Beta", .group = "AI"},
                                     {.id = "c", .name = "Gamma", .group = "Video"}};
};

TEST_F(PresentationTest, DetectionRowsFromTheCatalogue) {
  app.page = kDetectionPage;
  app.presentation_sources = std::make_shared<ThreeChecks>();
  core::CheckResult passed;
  passed.status = "确认可用";
  core::CheckResult failed;
  failed.state = core::CheckState::failed;
  failed.error = "连接超时";
  app.detection.results["a"] = passed;
  app.detection.results["c"] = failed;
  protocol::ContractSnapshot s = pass();
  EXPECT_EQ(s.detection_progress_text.view(), "完成 2 / 3");
  EXPECT_FLOAT_EQ(s.detection_progress, 2.0F / 3.0F);
  EXPECT_EQ(texts(s.detection_category_choices),
            (std::vector<std::string>{"全部分类", "AI", "Video"}));
  const auto groups = rows(models.detection_category_rows);
  ASSERT_EQ(groups.size(), 2U);
  EXPECT_EQ(groups[0], (protocol::EntryRow{
                           .key = "AI", .label = "AI", .value = "2", .detail = "1/2", .tone = 1}));
  // A failed check puts its group in the attention tone.
  EXPECT_EQ(groups[1].tone, 2);
  const auto checks = rows(models.detection_check_rows);
  ASSERT_EQ(checks.size(), 3U);
  EXPECT_EQ(checks[0].key.view(), "a");
  EXPECT_EQ(s.page_range_text.view(), "3 条 · 1–3");

  // The details of a check without a result, in English.
  app.detection.check_detail_open = true;
  app.detection.detail_index = 1;
  english();
  s = pass();
  EXPECT_EQ(s.dialog_kind, 11);
  EXPECT_EQ(s.dialog_title.view(), "Beta");
  EXPECT_EQ(s.dialog_body.view(), "Check not completed");
  EXPECT_EQ(s.dialog_copy_text.view(), "Check not completed");
  EXPECT_EQ(s.detection_progress_text.view(), "Completed 2 / 3");
}

// ---- settings -------------------------------------------------------------------------

struct PortCase {
  const char* typed;
  bool unsaved;
};

class MixedPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(MixedPort, TypedTextAgainstTheSetting) {
  EXPECT_EQ(mixed_port_unsaved(GetParam().typed, 7897), GetParam().unsaved);
}

INSTANTIATE_TEST_SUITE_P(Inputs, MixedPort,
                         ::testing::Values(PortCase{"7897", false}, PortCase{" 7897 ", false},
                                           PortCase{"+7897", false}, PortCase{"07897", false},
                                           PortCase{"65536", true}, PortCase{"", true},
                                           PortCase{"78a", true}, PortCase{"7898", true}));

TEST_F(PresentationTest, UpdateDownloadLine) {
  app.update.download.emplace();
  app.update.download_progress =
      UpdateDownloadProgress{.route_name = "", .downloaded = 100, .total = 1000};
  protocol::ContractSnapshot s = pass();
  EXPECT_EQ(s.update_status_text.view(), "正在准备下载…");

  app.update.download_progress = UpdateDownloadProgress{.route_name = "节点",
                                                        .route_target = "DIRECT",
                                                        .downloaded = 5 << 20,
                                                        .total = 4 << 20,
                                                        .speed = 1024};
  s = pass();
  EXPECT_EQ(s.update_status_text.view(), "下载 5.0 MiB/4.0 MiB · 1.0 KiB/s · 节点 · 直连 (DIRECT)");
  EXPECT_EQ(s.update_download_fraction, 1.0F);
  EXPECT_TRUE(s.update_downloading);

  app.update.failure_text = "更新失败：安装助手无法启动，请重试";
  english();
  EXPECT_EQ(pass().update_status_text.view(),
            "Update failed: Could not start the installation helper; try again");
}

TEST_F(PresentationTest, ExclusionRowsOnlyOnTheSettingsPage) {
  app.settings.dns_override = true;
  app.settings.fake_ip = true;
  app.exclusions_open = true;
  app.page = 9;
  protocol::ContractSnapshot s = pass();
  EXPECT_TRUE(s.fake_ip_active);
  EXPECT_FALSE(rows(s.fake_ip_exclusion_rows).empty());
  app.page = 3;
  s = pass();
  EXPECT_TRUE(rows(s.fake_ip_exclusion_rows).empty());
  EXPECT_TRUE(s.fake_ip_exclusions_open);
}

TEST_F(PresentationTest, GeodataLineInBothLanguages) {
  app.geodata_text = "数据版本：2026.12.01\n本机上次更新：暂无记录";
  EXPECT_EQ(pass().geodata_status_text.view(), "数据版本：2026.12.01\n本机上次更新：暂无记录");
  english();
  EXPECT_EQ(pass().geodata_status_text.view(),
            "Data version: 2026.12.01\nLast updated locally: No record");
}

}  // namespace
}  // namespace vantrell::desktop::test
