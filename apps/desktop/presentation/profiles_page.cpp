#include "desktop/presentation/profiles_page.hpp"

#include <algorithm>

#include "client-core/i18n/catalogue.hpp"
#include "client-core/text/unicode.hpp"
#include "desktop/application/application.hpp"
#include "desktop/presentation/pager.hpp"
#include "desktop/presentation/property.hpp"
#include "desktop/presentation/row_builders.hpp"
#include "desktop/presentation/search.hpp"

namespace vantrell::desktop {

namespace {

bool profile_matches(const core::Profile& profile, const std::string& display,
                     std::string_view query) {
  return text_matches(profile.name, query) ||
         (display != profile.name && text_matches(display, query)) ||
         text_matches(profile.source, query);
}

}  // namespace

void present_profiles_page(Pass& pass) {
  const Application& app = pass.app;
  std::vector<const core::Profile*> matching;
  for (const core::Profile& profile : app.profiles) {
    if (profile_matches(profile, profile_display_name(profile, pass.language), pass.query))
      matching.push_back(&profile);
  }
  const std::uint64_t n = matching.size();
  const bool paged = app.settings.profiles_paginated;
  const std::uint64_t page_size = paged ? kProfilesPerPage : std::max<std::uint64_t>(n, 1);
  VANTRELL_PUT(pass.state, profiles_paginated, paged);
  const std::uint64_t start = page_window(app.list_page, pass.language, pass.state, n, page_size);
  std::vector<protocol::ProfileRow> rows;
  for (std::uint64_t i = start; i < n && i < start + page_size; ++i)
    rows.push_back(profile_row(*matching[i], app.settings, pass.language));
  protocol::replace_model_if_changed(pass.models.profile_rows, std::move(rows));
}

void present_import_inputs(Pass& pass) {
  VANTRELL_PUT(pass.state, import_name_input, pass.app.draft_name);
  VANTRELL_PUT(pass.state, import_source_input, pass.app.draft_source);
}

bool import_dialog_open(const Application& app) {
  return app.draft_open;
}

bool profile_dialog_open(const Application& app) {
  return app.profile_dialog.has_value();
}

void present_import_dialog(Pass& pass) {
  const Application& app = pass.app;
  VANTRELL_PUT(pass.state, dialog_title, pass.text("导入订阅", "Import subscription"));
  VANTRELL_PUT(pass.state, dialog_confirm_label, pass.text("导入", "Import"));
  VANTRELL_PUT(pass.state, dialog_confirm_enabled,
               !app.action_running && !core::text::trim_white_space(app.draft_source).empty());
}

void present_profile_dialog(Pass& pass) {
  const ProfileDialog& dialog = *pass.app.profile_dialog;
  VANTRELL_PUT(pass.state, dialog_title, pass.text("编辑订阅", "Edit subscription"));
  VANTRELL_PUT(pass.state, profile_edit_name, dialog.name);
  VANTRELL_PUT(pass.state, profile_edit_source, dialog.source);
  VANTRELL_PUT(pass.state, dialog_error, core::localize_message(dialog.error, pass.language));
  VANTRELL_PUT(pass.state, dialog_confirm_label, pass.text("保存", "Save"));
}

}  // namespace vantrell::desktop
