#include "desktop/application/notices.hpp"

#include "client-runtime/engine/startup_record.hpp"
#include "desktop/application/host_tasks.hpp"

namespace vantrell::desktop {

namespace {

void record_support_event(Application& app, core::JsonValue record) {
  app.support_events.push_back(std::move(record));
  while (app.support_events.size() > kSupportEventLimit)
    app.support_events.pop_front();
}

}  // namespace

core::JsonValue support_event_record(std::string_view message, bool critical) {
  core::JsonValue::Object record;
  record.emplace("error", std::string(message));
  record.emplace("level", critical ? "critical" : "recoverable");
  record.emplace("time", runtime::now_rfc3339());
  return record;
}

std::string_view clipboard_notice(bool failed, core::Language language) {
  if (failed) {
    return core::localized(language, "无法写入系统剪贴板，请重试。",
                           "Could not write to the system clipboard. Please try again.");
  }
  return core::localized(language,
                         "脚本已复制：在 Claude 网页的开发者工具 Console 中运行，再导入脚本复制的 "
                         "JSON。脚本不读取账号或 Cookie。",
                         "Script copied. Run it in the Claude page's developer console, then "
                         "import the copied JSON.");
}

void show_notice(Application& app, std::string text, bool error, bool sticky, std::uint8_t kind,
                 std::optional<core::JsonValue> structured) {
  if (structured) {
    record_support_event(app, std::move(*structured));
  } else if (error) {
    const std::string_view recorded =
        kind != 0 && text.empty() ? clipboard_notice(true, core::Language::chinese) : text;
    record_support_event(app, support_event_record(recorded, sticky));
  }
  if (app.notice_visible && ((app.notice_sticky && !sticky) || (app.notice_error && !error)))
    return;
  app.notice_text = std::move(text);
  app.notice_followups.clear();
  app.notice_error = error;
  app.notice_sticky = sticky;
  app.notice_once = false;
  app.notice_action.reset();
  app.notice_installer_failure = false;
  app.notice_kind = kind;
  app.notice_visible = true;
  app.notice_shown_at = app.services.now();
  ++app.notice_generation;
}

void add_notice_line(Application& app, std::string text, bool error) {
  if (!app.notice_visible || !app.notice_error) {
    show_notice(app, std::move(text), error, false);
    return;
  }
  if (error) record_support_event(app, support_event_record(text, app.notice_sticky));
  app.notice_followups.push_back(std::move(text));
  app.notice_once = false;
  app.notice_shown_at = app.services.now();
  ++app.notice_generation;
}

void clear_notice(Application& app) {
  app.notice_visible = false;
  app.notice_sticky = false;
  app.notice_once = false;
  app.notice_installer_failure = false;
  app.notice_kind = 0;
  app.notice_action.reset();
  app.notice_shown_at.reset();
  ++app.notice_generation;
  if (app.notice_timer) app.notice_timer->abort();
  app.notice_timer.reset();
}

Task ask_confirmation(Application& app, std::string title, std::string message,
                      std::string confirm_label, ConfirmAction action) {
  app.pending_confirmation = Confirmation{.title = std::move(title),
                                          .message = std::move(message),
                                          .value = std::nullopt,
                                          .action = std::move(action),
                                          .confirm_label = std::move(confirm_label)};
  return Task::none();
}

void show_pending_installer_failure(Application& app) {
  if (!app.installer_failure_pending) return;
  const std::uint64_t before = app.notice_generation;
  show_notice(app, *app.installer_failure_pending, true, false);
  if (app.notice_generation != before) app.notice_installer_failure = true;
}

void on_notice_expired(Application& app, std::uint64_t generation) {
  if (generation != app.notice_generation || app.notice_error) return;
  clear_notice(app);
}

Task restart_notice_timer(Application& app, std::uint64_t generation_before) {
  if (app.notice_generation == generation_before) return Task::none();
  if (app.notice_timer) app.notice_timer->abort();
  app.notice_timer.reset();
  if (!app.notice_visible || app.notice_error) return Task::none();
  auto [timer, handle] = Task::abortable(
      deferred_event(app.services, kNoticeLifetime, NoticeExpired{app.notice_generation}));
  app.notice_timer = handle;
  return std::move(timer);
}

}  // namespace vantrell::desktop
