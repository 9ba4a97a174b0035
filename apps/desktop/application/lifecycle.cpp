#include "desktop/application/lifecycle.hpp"

#include "client-core/text/unicode.hpp"
#include "desktop/application/host_loop.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/view_events.hpp"

namespace vantrell::desktop {

namespace {

bool dialog_unchanged(const Application& app) {
  if (!app.profile_dialog) return true;
  const ProfileDialog& dialog = *app.profile_dialog;
  std::string_view name;
  std::string_view source;
  for (const core::Profile& profile : app.profiles) {
    if (profile.id == dialog.id) {
      name = profile.name;
      source = profile.source;
    }
  }
  return core::text::trim_white_space(dialog.name) == core::text::trim_white_space(name) &&
         core::text::trim_white_space(dialog.source) == core::text::trim_white_space(source);
}

}  // namespace

bool nothing_unsaved(const Application& app) {
  const bool draft_empty = !app.draft_open || (app.draft_name.empty() && app.draft_source.empty());
  return draft_empty && !has_unapplied_edits(app.rules_page) && dialog_unchanged(app);
}

Task confirm_quit(Application& app) {
  if (nothing_unsaved(app)) return quit_application(app);
  const bool english = app.language == core::Language::english;
  Task ask = ask_confirmation(
      app, english ? "Discard changes and quit?" : "退出并放弃修改？",
      english ? "Unsaved or unapplied changes will be discarded. The core will stop and the "
                "system proxy will be restored."
              : "有尚未保存或应用的修改。退出后将丢弃这些修改，并关闭内核、恢复系统代理。",
      english ? "Discard and quit" : "放弃并退出", ConfirmAction{.kind = kConfirmQuit});
  return Task::merge(std::move(ask), Task::ready(ShowWindow{}));
}

Task quit_application(Application& app) {
  if (app.quitting) return Task::none();
  cancel_latency_tests(app.latency);
  cancel_detection(app.detection);
  close_connection_details(app);
  cancel_claude_checks(app.claude_page);
  app.quitting = true;
  if (app.window_save_timer) app.window_save_timer->abort();
  app.window_save_timer.reset();
  ++app.window_save_serial;
  auto exit = host_call<std::monostate>([](HostAccess& host) {
    host.request_exit();
    return std::monostate{};
  });
  return Task::then<std::monostate>(std::move(exit), [](std::monostate) { return Task::none(); });
}

}  // namespace vantrell::desktop
