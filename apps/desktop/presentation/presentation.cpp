#include "desktop/presentation/presentation.hpp"

#include "client-core/text/unicode.hpp"
#include "desktop/application/application.hpp"
#include "desktop/presentation/connections_page.hpp"
#include "desktop/presentation/detection_page.hpp"
#include "desktop/presentation/logs_tools_page.hpp"
#include "desktop/presentation/pass.hpp"
#include "desktop/presentation/profiles_page.hpp"
#include "desktop/presentation/property.hpp"
#include "desktop/presentation/proxies_page.hpp"
#include "desktop/presentation/rules_page.hpp"
#include "desktop/presentation/search.hpp"
#include "desktop/presentation/settings_page.hpp"
#include "desktop/presentation/shell.hpp"
#include "desktop/presentation/sources.hpp"

namespace vantrell::desktop {

namespace {

constexpr std::uint8_t kHomePage = 0;
constexpr std::uint8_t kProfilesPage = 2;
constexpr std::uint8_t kConnectionsPage = 3;
constexpr std::uint8_t kLogsPage = 5;
constexpr std::uint8_t kDetectionPage = 7;

// The Claude dialog byte: 0 additional sample, 1 enable protection, 2 none.
constexpr std::uint8_t kSampleDialog = 0;
constexpr std::uint8_t kProtectionDialog = 1;

template <class Row>
void empty_model(const protocol::ListModel<Row>& model) {
  protocol::replace_model_if_changed(model, std::vector<Row>{});
}

// Step 10: the current page's lists; every other page's slot is emptied.
void present_page_lists(Pass& pass) {
  const std::uint8_t page = pass.app.page;
  const protocol::SharedModels& models = pass.models;
  if (page == kProxiesPage)
    present_proxies_page(pass);
  else
    empty_model(models.proxy_groups);
  if (page == kProfilesPage)
    present_profiles_page(pass);
  else
    empty_model(models.profile_rows);
  if (page == kHomePage || page == kConnectionsPage)
    present_connection_list(pass);
  else
    empty_model(models.connection_rows);
  if (page == kRulesPage)
    present_rules_page(pass);
  else
    empty_model(models.rule_rows);
  present_log_filter(pass);
  if (page == kLogsPage)
    present_log_list(pass);
  else
    empty_model(models.log_rows);
  if (page == kDetectionPage) {
    present_detection_page(pass);
  } else {
    empty_model(models.detection_category_rows);
    empty_model(models.detection_check_rows);
  }
  // The Claude page's report rows are not presented by this build.
  empty_model(models.claude_report_rows);
}

// Step 11: the dialog texts start empty for whichever dialog is chosen.
void reset_dialog(Pass& pass) {
  const Application& app = pass.app;
  protocol::ContractState& state = pass.state;
  VANTRELL_PUT(state, dialog_error, "");
  VANTRELL_PUT(state, dialog_copy_text, "");
  VANTRELL_PUT(state, dialog_subject_id, "");
  VANTRELL_PUT(state, dialog_value, "");
  VANTRELL_PUT(state, dialog_value_extra, "");
  VANTRELL_PUT(state, dialog_body, "");
  VANTRELL_PUT(state, dialog_confirm_label, "");
  VANTRELL_PUT(state, dialog_value_extra_present, false);
  VANTRELL_PUT(state, dialog_danger, false);
  VANTRELL_PUT(state, dialog_confirm_enabled, !app.action_running && !app.quitting);
  if (!app.selected_connection)
    VANTRELL_PUT(state, dialog_detail_rows, std::vector<protocol::TextPair>{});
}

// Step 12: the first dialog the state asks for, its texts, then its kind.
std::int32_t present_dialog(Pass& pass) {
  const Application& app = pass.app;
  if (prompt_pending(app)) {
    present_prompt_dialog(pass);
    return 1;
  }
  if (profile_dialog_open(app)) {
    present_profile_dialog(pass);
    return 2;
  }
  if (import_dialog_open(app)) {
    present_import_dialog(pass);
    return 3;
  }
  if (const std::int32_t kind = rule_dialog_kind(app); kind != 0) {
    present_rule_dialog(pass, kind);
    return kind;
  }
  if (app.claude_page.prompt == kSampleDialog) {
    present_sample_dialog(pass);
    return 8;
  }
  if (app.claude_page.prompt == kProtectionDialog) {
    present_protection_dialog(pass);
    return 7;
  }
  if (app.selected_connection) {
    present_connection_dialog(pass);
    return 10;
  }
  if (app.log_detail_key) {
    present_log_dialog(pass);
    return 13;
  }
  if (app.detection.check_detail_open) {
    present_check_dialog(pass);
    return 11;
  }
  if (app.accent_picker_open) {
    present_accent_dialog(pass);
    return 12;
  }
  return 0;
}

}  // namespace

void present(Application& app, protocol::ContractState& state, const protocol::SharedModels& models,
             std::chrono::steady_clock::time_point now) {
  Pass pass{.app = app,
            .state = state,
            .models = models,
            .sources = presentation_sources(app),
            .language = app.language,
            .now = now};
  present_shell(pass);
  present_global_override(pass);
  present_protection_notice(pass);
  present_host_flags(pass);
  present_appearance(pass);
  present_settings_flags(pass);
  present_notices(pass);
  present_header(pass);
  present_settings_inputs(pass);
  present_import_inputs(pass);
  present_connection_sort(pass);
  present_network_tool(pass);
  present_overview(pass);
  if (!app.window_shown) {
    protocol::clear_shared_models(models);
    return;
  }
  pass.query = lower_query(app.page_search_text);
  present_page_lists(pass);
  reset_dialog(pass);
  const std::int32_t kind = present_dialog(pass);
  VANTRELL_PUT(state, dialog_kind, kind);
}

void update_presentation(Application& app) {
  present(app, app.contract, app.shared_models, app.services.now());
}

}  // namespace vantrell::desktop
