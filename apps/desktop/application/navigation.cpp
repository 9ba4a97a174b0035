#include "desktop/application/navigation.hpp"

#include "desktop/application/notices.hpp"
#include "desktop/application/request_queue.hpp"
#include "desktop/application/view_events.hpp"

namespace vantrell::desktop {

namespace {

// Columns 0 to 2 hold texts, the rest numbers and times.
bool sorts_descending_first(std::uint8_t column) {
  return column >= 3;
}

Task load_rules_or_refresh(Application& app) {
  if (app.page == kRulesPage) {
    std::optional<std::string> profile;
    if (app.rules_page.snapshot)
      profile = app.rules_page.snapshot->document.profile_id;
    else if (app.settings.active_profile)
      profile = app.settings.active_profile;
    if (profile) return enqueue_backend_request(app, request::LoadRules{*profile}, Scope::Rules);
  }
  return submit_backend_request(app, request::Refresh{});
}

}  // namespace

void drop_list_caches(Application& app) {
  app.group_rows_cache.clear();
  app.connection_order_cache.reset();
}

Task navigate_page(Application& app, std::uint8_t page) {
  const std::uint8_t old = app.page;
  if (old == kNetworkToolPage && page != kNetworkToolPage) reset_network_tool(app.network_tool);
  if (old != page) {
    if (old == kHomePage) cancel_overview_probes(app.overview);
    if (old == kClaudePage) cancel_claude_checks(app.claude_page);
    if (old == kRulesPage && !has_unapplied_edits(app.rules_page))
      unload_rules_snapshot(app.rules_page);
  }
  app.exclusions_open = false;
  app.exclusion_input.clear();
  app.exclusion_error.clear();
  app.page = page;
  app.reveal_active_group = page == kProxiesPage;
  app.log_detail_key.reset();
  close_connection_details(app);
  app.page_search_text.clear();
  app.list_page = 0;
  if (app.status) trim_status(*app.status, scope_for_page(page, true));
  drop_list_caches(app);
  app.detection.check_detail_open = false;
  return load_rules_or_refresh(app);
}

void set_page_search(Application& app, std::string text) {
  app.reveal_active_group = false;
  if (app.page == kRulesPage) {
    app.rules_page.selected_key.reset();
    app.rules_page.details_open = false;
  }
  app.page_search_text = std::move(text);
  app.group_node_offsets.clear();
  app.list_page = 0;
  drop_list_caches(app);
  app.detection.check_detail_open = false;
}

Task set_node_sort(Application& app, std::uint8_t sort) {
  app.node_sort = sort;
  app.group_node_offsets.clear();
  app.group_rows_cache.clear();
  return submit_backend_request(app, request::SetNodeSort{sort});
}

Task set_proxy_groups_paged(Application& app, bool paged) {
  app.reveal_active_group = false;
  app.list_page = 0;
  app.group_rows_cache.clear();
  return submit_backend_request(app, request::SetProxyGroupsPaginated{paged});
}

Task set_profiles_view(Application& app, bool paged) {
  app.list_page = 0;
  return submit_backend_request(app, request::SetProfilesPaginated{paged});
}

void set_connection_sort(Application& app, std::uint8_t column) {
  ConnectionSort& sort = app.connection_sort;
  const bool first_direction = sorts_descending_first(column);
  if (sort.column != column)
    sort = ConnectionSort{.descending = first_direction, .column = column};
  else if (sort.descending == first_direction)
    sort.descending = !first_direction;
  else
    sort = ConnectionSort{};
  app.connection_order_cache.reset();
  app.list_page = 0;
}

void set_page_number(Application& app, std::uint64_t position) {
  app.reveal_active_group = false;
  app.list_page = position;
}

void dismiss_notice(Application& app) {
  if (app.notice_visible && app.notice_installer_failure) {
    if (app.update.failure_text && app.update.failure_text == app.installer_failure_pending)
      app.update.failure_text.reset();
    app.installer_failure_pending.reset();
  }
  clear_notice(app);
  show_pending_installer_failure(app);
}

}  // namespace vantrell::desktop
