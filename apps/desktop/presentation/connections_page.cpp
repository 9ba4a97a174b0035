#include "desktop/presentation/connections_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "desktop/application/application.hpp"
#include "desktop/application/labels.hpp"
#include "desktop/presentation/node_cells.hpp"
#include "desktop/presentation/pager.hpp"
#include "desktop/presentation/property.hpp"
#include "desktop/presentation/row_builders.hpp"
#include "desktop/presentation/search.hpp"

namespace vantrell::desktop {

namespace {

constexpr std::uint8_t kConnectionsPage = 3;

constexpr std::array<std::string_view, 8> kSortKeys{
    "name",          "rule",         "chain",          "upload-rate",
    "download-rate", "upload-total", "download-total", "start"};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool word_matches(const ConnectionStatus& c, std::string_view word) {
  return text_matches(c.host, word) || text_matches(c.sniff_host, word) ||
         text_matches(c.destination_ip, word) || text_matches(c.rule, word) ||
         text_matches(c.rule_payload, word) ||
         std::ranges::any_of(c.chains,
                             [&](const std::string& hop) { return text_matches(hop, word); });
}

const std::vector<std::size_t>& connection_order_list(Pass& pass) {
  Application& app = pass.app;
  if (app.connection_order_cache) return *app.connection_order_cache;
  std::vector<std::size_t> order;
  if (app.status) {
    const std::vector<ConnectionStatus>& connections = app.status->connections;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      if (connection_matches(connections[i], pass.query)) order.push_back(i);
    }
    const ConnectionSort sort = app.connection_sort;
    if (sort.column < kSortKeys.size() && order.size() >= 2) {
      std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
        return connection_order(sort.descending, sort.column, connections[a], connections[b]) < 0;
      });
    }
  }
  return app.connection_order_cache.emplace(std::move(order));
}

}  // namespace

void present_connection_sort(Pass& pass) {
  const ConnectionSort sort = pass.app.connection_sort;
  VANTRELL_PUT(pass.state, connection_sort_key,
               sort.column < kSortKeys.size() ? kSortKeys[sort.column] : std::string_view());
  VANTRELL_PUT(pass.state, connection_sort_descending, sort.descending);
}

bool connection_matches(const ConnectionStatus& connection, std::string_view query) {
  std::size_t i = 0;
  while (i < query.size()) {
    while (i < query.size() && is_space(query[i]))
      ++i;
    std::size_t end = i;
    while (end < query.size() && !is_space(query[end]))
      ++end;
    if (end > i && !word_matches(connection, query.substr(i, end - i))) return false;
    i = end;
  }
  return true;
}

void present_connection_list(Pass& pass) {
  const std::vector<std::size_t>& order = connection_order_list(pass);
  const std::uint64_t n = order.size();
  std::uint64_t start = std::min(pass.app.list_page, last_page_start(n, kConnectionsPerPage));
  if (pass.app.page == kConnectionsPage)
    start = page_window(pass.app.list_page, pass.language, pass.state, n, kConnectionsPerPage);
  std::vector<protocol::ConnectionRow> rows;
  for (std::uint64_t i = start; i < n && i < start + kConnectionsPerPage; ++i)
    rows.push_back(connection_row(pass.app.status->connections[order[i]]));
  protocol::replace_model_if_changed(pass.models.connection_rows, std::move(rows));
}

void present_connection_dialog(Pass& pass) {
  const Application& app = pass.app;
  const std::string& id = *app.selected_connection;
  const ConnectionStatus* connection = nullptr;
  if (app.status) {
    const auto found = std::ranges::find(app.status->connections, id, &ConnectionStatus::id);
    if (found != app.status->connections.end()) connection = &*found;
  }
  std::vector<protocol::TextPair> rows = connection_detail_rows(connection, app, pass.language);
  const std::vector<std::string> lines = label_value_lines(rows, pass.language);
  VANTRELL_PUT(pass.state, dialog_subject_id, id);
  VANTRELL_PUT(pass.state, dialog_title, label_connection_details(pass.language));
  VANTRELL_PUT(pass.state, dialog_copy_text, fmt::format("{}", fmt::join(lines, "\n")));
  VANTRELL_PUT(pass.state, dialog_detail_rows, std::move(rows));
  if (connection == nullptr)
    VANTRELL_PUT(pass.state, dialog_body, label_connection_ended(pass.language));
}

}  // namespace vantrell::desktop
