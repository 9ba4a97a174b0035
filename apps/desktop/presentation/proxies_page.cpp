#include "desktop/presentation/proxies_page.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "desktop/application/application.hpp"
#include "desktop/presentation/node_cells.hpp"
#include "desktop/presentation/pager.hpp"
#include "desktop/presentation/property.hpp"
#include "desktop/presentation/search.hpp"

namespace vantrell::desktop {

namespace {

using Group = std::pair<const std::string, ProxyGroupStatus>;

std::vector<const Group*> visible_groups(const Application& app, std::string_view query) {
  std::vector<const Group*> kept;
  if (!app.status) return kept;
  for (const Group& group : app.status->groups) {
    const std::vector<std::string>& members = group.second.members;
    if (members.empty()) continue;
    if (text_matches(group.first, query) ||
        std::ranges::any_of(members, [&](const std::string& m) { return text_matches(m, query); }))
      kept.push_back(&group);
  }
  if (app.status->active_group) {
    const auto active = std::ranges::find_if(
        kept, [&](const Group* g) { return g->first == *app.status->active_group; });
    if (active != kept.end()) std::rotate(kept.begin(), active, active + 1);
  }
  return kept;
}

bool group_open(const Application& app, std::string_view name, std::string_view query,
                std::size_t position) {
  return app.expanded_groups.contains(name) || (!query.empty() && position < kSearchOpenedGroups);
}

const std::vector<std::uint32_t>& cached_nodes(Application& app, const Group& group,
                                               std::string_view query) {
  auto found = app.group_rows_cache.find(group.first);
  if (found != app.group_rows_cache.end()) return found->second;
  const std::vector<std::string>& members = group.second.members;
  std::vector<std::uint32_t> indices;
  const bool all = text_matches(group.first, query);
  for (std::uint32_t i = 0; i < members.size(); ++i) {
    if (all || text_matches(members[i], query)) indices.push_back(i);
  }
  sort_nodes(indices, members, app.node_sort, app);
  return app.group_rows_cache.emplace(group.first, std::move(indices)).first->second;
}

protocol::GroupRow group_row(Pass& pass, const Group& group, std::size_t position,
                             CellTextMemo& texts) {
  Application& app = pass.app;
  const std::string& name = group.first;
  const ProxyGroupStatus& record = group.second;
  const protocol::SharedString name_text(name);
  protocol::GroupRow row{
      .id = name_text,
      .name = name_text,
      .summary = protocol::SharedString(
          pass.chinese() ? fmt::format("{} · {} 个节点", record.type, record.members.size())
                         : fmt::format("{} · {} nodes", record.type, record.members.size())),
      .current = protocol::SharedString(record.selected.value_or(std::string())),
      .expanded = group_open(app, name, pass.query, position),
      .alternate_view = app.alternate_view_groups.contains(name)};
  if (!row.expanded) return row;

  const std::vector<std::uint32_t>& listed = cached_nodes(app, group, pass.query);
  const std::uint64_t m = listed.size();
  const auto stored = app.group_node_offsets.find(name);
  const std::uint64_t offset =
      std::min<std::uint64_t>(stored == app.group_node_offsets.end() ? 0 : stored->second,
                              last_page_start(m, kNodesPerPage));
  const std::uint64_t last = std::min(offset + kNodesPerPage, m);
  const CellContext context{.app = app,
                            .group = name,
                            .now = record.selected ? std::string_view(*record.selected) : "",
                            .nodes = record.members,
                            .group_text = name_text,
                            .texts = texts};
  std::vector<protocol::NodePair> pairs;
  pairs.reserve((last - offset + 1) / 2);
  for (std::uint64_t i = offset; i < last; i += 2) {
    pairs.push_back(protocol::NodePair{
        .left = node_cell(context, listed[i]),
        .right = i + 1 < last ? node_cell(context, listed[i + 1]) : empty_node_cell()});
  }
  row.nodes = protocol::ListModel<protocol::NodePair>(std::move(pairs));
  row.page_text = protocol::SharedString(
      pass.chinese() ? fmt::format("{} 个节点 · {}–{}", m, m == 0 ? 0 : offset + 1, last)
                     : fmt::format("{} nodes · {}–{}", m, m == 0 ? 0 : offset + 1, last));
  row.has_previous = offset != 0;
  row.has_next = offset + kNodesPerPage < m;
  return row;
}

}  // namespace

void present_proxies_page(Pass& pass) {
  Application& app = pass.app;
  const std::vector<const Group*> kept = visible_groups(app, pass.query);
  const std::uint64_t n = kept.size();
  const bool paged = app.settings.proxy_groups_paginated;
  const std::uint64_t start =
      paged ? std::min(app.list_page, last_page_start(n, kGroupsPerPage)) : 0;
  const std::uint64_t end = paged ? std::min(start + kGroupsPerPage, n) : n;

  std::erase_if(app.group_rows_cache, [&](const auto& entry) {
    for (std::uint64_t i = start; i < end; ++i) {
      if (kept[i]->first == entry.first)
        return !group_open(app, entry.first, pass.query, i - start);
    }
    return true;
  });

  CellTextMemo texts(pass.language);
  std::vector<protocol::GroupRow> rows;
  rows.reserve(end - start);
  for (std::uint64_t i = start; i < end; ++i)
    rows.push_back(group_row(pass, *kept[i], i - start, texts));
  protocol::replace_model_if_changed(pass.models.proxy_groups, std::move(rows));

  VANTRELL_PUT(pass.state, proxy_groups_paginated, paged);
  page_window(app.list_page, pass.language, pass.state, n,
              paged ? kGroupsPerPage : std::max<std::uint64_t>(n, 1));
}

}  // namespace vantrell::desktop
