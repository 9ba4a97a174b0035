#include "desktop/application/profile_dialogs.hpp"

#include <algorithm>

#include "client-core/text/unicode.hpp"
#include "desktop/application/labels.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/request_queue.hpp"
#include "desktop/application/typed_input.hpp"

namespace vantrell::desktop {

namespace {

using protocol::UiAction;

// The confirm button of the import draft.
Task import_subscription(Application& app) {
  std::string source = trimmed(app.draft_source);
  if (source.empty() || app.action_running || app.quitting) return Task::none();
  // The name goes as typed: whether a blank one is acceptable is the
  // backend's to say. The draft stays open until the reply.
  return submit_backend_request(app,
                                request::ImportSubscription{app.draft_name, std::move(source)});
}

void discard_import_draft(Application& app) {
  app.draft_open = false;
  app.draft_name.clear();
  app.draft_source.clear();
}

Task close_import_draft(Application& app) {
  if (app.draft_name.empty() && app.draft_source.empty()) {
    app.draft_open = false;
    return Task::none();
  }
  return ask_confirmation(app, std::string(label_discard_subscription_draft_question(app.language)),
                          std::string(label_subscription_draft_not_imported(app.language)),
                          std::string(label_discard_changes(app.language)),
                          ConfirmAction{.kind = kConfirmDiscardImportDraft});
}

Task open_profile_dialog(Application& app, const std::string& id) {
  const auto profile = std::ranges::find_if(
      app.profiles, [&](const core::Profile& p) { return p.id == id && !p.builtin; });
  if (profile == app.profiles.end()) return Task::none();
  app.profile_dialog = ProfileDialog{.id = profile->id,
                                     .name = profile->name,
                                     .source = profile->source,
                                     .initial_name = profile->name,
                                     .initial_source = profile->source};
  return focus_element("profile-edit-name");
}

bool dialog_changed(const ProfileDialog& dialog) {
  return core::text::trim_white_space(dialog.name) != dialog.initial_name ||
         core::text::trim_white_space(dialog.source) != dialog.initial_source;
}

Task save_profile_dialog(Application& app) {
  if (!app.profile_dialog || profile_save_pending(app) || app.quitting || app.file_dialog_open)
    return Task::none();
  ProfileDialog& dialog = *app.profile_dialog;
  std::string name = trimmed(dialog.name);
  std::string source = trimmed(dialog.source);
  // A profile that had no source may keep having none.
  if (name.empty() || (source.empty() && !dialog.initial_source.empty())) {
    dialog.error = std::string(label_profile_name_source_required(app.language));
    return Task::none();
  }
  return submit_backend_request(
      app, request::SaveProfile{dialog.id, std::move(name), std::move(source)});
}

Task close_profile_dialog(Application& app) {
  if (profile_save_pending(app)) return Task::none();
  if (app.profile_dialog && dialog_changed(*app.profile_dialog)) {
    return ask_confirmation(app,
                            std::string(label_discard_subscription_changes_question(app.language)),
                            std::string(label_profile_changes_unsaved(app.language)),
                            std::string(label_discard_changes(app.language)),
                            ConfirmAction{.kind = kConfirmCloseProfileDialog});
  }
  app.profile_dialog.reset();
  return Task::none();
}

boost::asio::awaitable<AppEvent> chooser_answer(std::shared_ptr<FileChooser> chooser,
                                                core::Language language, bool for_profile_dialog) {
  co_return co_await chooser->choose_file(FilePurpose::subscription, language, for_profile_dialog);
}

// UI action 21: a subscription file for the import draft, or with the flag
// for the open profile dialog. One chooser at a time.
Task choose_subscription_file(Application& app, bool for_profile_dialog) {
  if (!for_profile_dialog) app.draft_open = true;
  if (app.file_dialog_open || app.quitting || app.action_running || !app.services.files)
    return Task::none();
  app.file_dialog_open = true;
  app.file_dialog_purpose = static_cast<std::uint8_t>(FilePurpose::subscription);
  app.file_dialog_profile.reset();
  if (for_profile_dialog && app.profile_dialog) app.file_dialog_profile = app.profile_dialog->id;
  return Task::from_future(chooser_answer(app.services.files, app.language, for_profile_dialog),
                           [](AppEvent event) { return event; });
}

void take_chosen_file(Application& app, FileChosen chosen) {
  app.file_dialog_open = false;
  std::optional<std::string> profile = std::move(app.file_dialog_profile);
  app.file_dialog_profile.reset();
  app.file_dialog_purpose = 0;
  if (chosen.error) {
    show_notice(app, std::move(*chosen.error), true, false);
    return;
  }
  if (!chosen.path) return;
  std::string path = lossy_text(chosen.path->native());
  if (chosen.for_profile_dialog) {
    // The dialog may have been closed, or opened for another profile, while
    // the chooser was shown: the file then belongs to nobody.
    if (app.profile_dialog && profile && app.profile_dialog->id == *profile)
      app.profile_dialog->source = std::move(path);
    return;
  }
  if (core::text::trim_white_space(app.draft_name).empty())
    app.draft_name = lossy_text(chosen.path->stem().native());
  app.draft_source = std::move(path);
}

std::optional<Task> handle_dialog_action(Application& app, UiActionEvent& action) {
  switch (action.code) {
    case UiAction::profile_dialog_field:
      app.draft_name = std::move(action.text);
      return Task::none();
    case UiAction::set_subscription_source:
      app.draft_source = std::move(action.text);
      return Task::none();
    case UiAction::profile_event_20:
      return import_subscription(app);
    case UiAction::seasonal_choice:
      return choose_subscription_file(app, action.flag);
    case UiAction::close_subscription_draft:
      if (action.flag) {
        app.draft_open = true;
        return Task::none();
      }
      return close_import_draft(app);
    case UiAction::open_profile_editor:
      return open_profile_dialog(app, action.text);
    case UiAction::set_profile_name:
      if (app.profile_dialog) app.profile_dialog->name = std::move(action.text);
      return Task::none();
    case UiAction::set_profile_dialog_source:
      if (app.profile_dialog) app.profile_dialog->source = std::move(action.text);
      return Task::none();
    case UiAction::profile_event_30:
      return save_profile_dialog(app);
    case UiAction::close_profile_dialog:
      return close_profile_dialog(app);
    default:
      return std::nullopt;
  }
}

}  // namespace

bool profile_save_pending(const Application& app) {
  return app.action_running ||
         std::ranges::any_of(app.queued_requests, [](const BackendRequest& waiting) {
           return std::holds_alternative<request::SaveProfile>(waiting);
         });
}

std::optional<Task> handle_profile_dialog_event(Application& app, AppEvent& event) {
  if (auto* chosen = std::get_if<FileChosen>(&event)) {
    if (!app.file_dialog_open ||
        app.file_dialog_purpose != static_cast<std::uint8_t>(FilePurpose::subscription))
      return std::nullopt;
    take_chosen_file(app, std::move(*chosen));
    return Task::none();
  }
  auto* action = std::get_if<UiActionEvent>(&event);
  if (!action || action->target != UiActionTarget::view) return std::nullopt;
  return handle_dialog_action(app, *action);
}

Task accept_profile_dialog_confirmation(Application& app, std::uint8_t kind) {
  if (kind == kConfirmCloseProfileDialog) app.profile_dialog.reset();
  if (kind == kConfirmDiscardImportDraft) discard_import_draft(app);
  return Task::none();
}

}  // namespace vantrell::desktop
