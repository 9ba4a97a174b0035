#pragma once

// The node cells of the proxies page and the orders of its lists: the latency
// of a node, the cell that shows it, the node order the user picks and the
// order of the connections table. Which items are listed and the caches of
// their order are the pages' (proxies_page, connection_list); this module says
// how one cell is built and how two items compare.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client-core/i18n/language.hpp"
#include "desktop-protocol/contract/rows.hpp"
#include "desktop/application/status.hpp"

namespace vantrell::desktop {

struct Application;

// A node's delay: measured or not, and the milliseconds (0: timed out or
// failed).
struct NodeLatency {
  bool measured = false;
  std::uint32_t ms = 0;

  friend auto operator<=>(const NodeLatency&, const NodeLatency&) = default;
};

// The client's own last test of the node, else the core's last delay of its
// record, else not measured.
NodeLatency node_latency(const Application& app, std::string_view node);

// "{} ms", "超时" / "Timed out" (measured 0) or "未测速" / "Not tested".
std::string delay_text(NodeLatency latency, core::Language language);

// The colour tone of a latency: 4 not measured; 3 timed out or 800 ms and
// more; 2 from 300 ms; 1 below.
std::int32_t latency_tone(NodeLatency latency);

// The texts the cells of one pass share: one delay text per distinct
// latency, one type text per distinct type.
class CellTextMemo {
 public:
  explicit CellTextMemo(core::Language language) : language_(language) {}
  const protocol::SharedString& delay(NodeLatency latency);
  const protocol::SharedString& type(std::string_view type);

 private:
  core::Language language_;
  std::map<NodeLatency, protocol::SharedString> delays_;
  std::map<std::string, protocol::SharedString, std::less<>> types_;
};

// What the cells of one group share in a pass.
struct CellContext {
  const Application& app;
  std::string_view group;
  // The group's selected node; empty when none.
  std::string_view now;
  const std::vector<std::string>& nodes;
  // The group's name, shared by every cell of the group.
  protocol::SharedString group_text;
  CellTextMemo& texts;
};

// The cell of node `index` of the group (the caller keeps it below the
// group's node count).
protocol::NodeRow node_cell(const CellContext& context, std::uint32_t index);

// The cell that fills the second half of the last pair of an odd page.
protocol::NodeRow empty_node_cell();

// The tooltip of a node: its group and its selection chain through nested
// groups, always in Chinese.
std::string node_chain_text(std::string_view node, std::string_view group,
                            const StatusSnapshot* status);

// Natural order of two names: ASCII digit runs compare as numbers (leading
// zeros ignored), other characters by their lower-case forms; a prefix comes
// first.
std::weak_ordering natural_name_order(std::string_view a, std::string_view b);

// The group's member indices sorted for `node_sort` (0 lowest latency first,
// 1 highest first, 2 by name): DIRECT, REJECT, REJECT-DROP and PASS first;
// then, unless by name, measured, not measured, timed out, each class by
// its delay; then by natural name order; then by index.
void sort_nodes(std::vector<std::uint32_t>& indices, const std::vector<std::string>& nodes,
                std::uint8_t node_sort, const Application& app);

// Whether node a comes before node c under `node_sort`.
bool node_order(const std::vector<std::string>& nodes, std::uint8_t node_sort,
                const Application& app, std::uint32_t a, std::uint32_t c);

// An RFC 3339 time (the date and time separated by "T", "t" or a blank; an
// optional fraction of a second; "Z" or an offset) as seconds and
// nanoseconds since the epoch; none when it does not read.
std::optional<std::pair<std::int64_t, std::uint32_t>> parse_rfc3339(std::string_view text);

// The host text of a connection: the sniffed host, else the host, else the
// destination address.
std::string_view connection_host_text(const ConnectionStatus& connection);

// The order of two connections by a column of the table (0 "name" to 7
// "start"), reversed when descending (except that a connection with rates
// comes before one without in both directions); ties by id, ascending.
std::weak_ordering connection_order(bool descending, std::uint8_t column, const ConnectionStatus& a,
                                    const ConnectionStatus& b);

}  // namespace vantrell::desktop
