#include "desktop-ui/dispatch/host_dispatch.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <string>

#include "client-core/config/settings.hpp"
#include "client-core/i18n/language.hpp"
#include "client-ui/window/translation.hpp"
#include "desktop-ui/bridge/action_bridge.hpp"
#include "desktop-ui/link/host_link.hpp"
#include "desktop-ui/window/window_filter.hpp"

namespace vantrell::ui {

namespace {

constexpr int kTrimAfterShrinkMs = 350;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

void send_error(const UiContext& context, std::string text) {
  send_to_host(context.sender, protocol::ui_message::UiError{std::move(text)});
}

void show_window_task(MainWindowWeak weak, UiSender sender) {
  QTimer::singleShot(0, [weak = std::move(weak), sender = std::move(sender)] {
    const auto window = weak.lock();
    if (!window) return;
    if (auto shown = activate_main_window(*window); !shown) {
      send_to_host(sender,
                   protocol::ui_message::UiError{"无法显示窗口：" + shown.error().toStdString()});
    }
  });
}

void restart_trim_timer(UiContext& context) {
  if (!context.trim_timer) {
    context.trim_timer = std::make_unique<QTimer>();
    context.trim_timer->setSingleShot(true);
    context.trim_timer->setInterval(kTrimAfterShrinkMs);
    QObject::connect(context.trim_timer.get(), &QTimer::timeout, trim_heap);
  }
  context.trim_timer->start();
}

void apply_snapshot_message(UiContext& context, const protocol::host_message::SnapshotUpdate& m) {
  if (m.acknowledged_serial < *context.action_counter) return;
  AppState* app_state = app_state_global(*context.window);
  if (app_state == nullptr) return;

  protocol::ContractSnapshot snapshot = m.snapshot;
  const auto pending = std::exchange(*context.pending_copy, std::nullopt);
  rewrite_copy_feedback(snapshot, pending, app_state->copied(), app_state->copied_serial());

  const int page_before = app_state->current_page();
  const std::size_t rows_before = total_model_rows(context.models);

  const auto outcome = apply_snapshot(context, snapshot, m.acknowledged_serial);
  if (!outcome) {
    send_error(context, outcome.error().toStdString());
    return;
  }
  if (*outcome != SnapshotOutcome::applied) return;

  if (total_model_rows(context.models) < rows_before || page_before != snapshot.current_page) {
    restart_trim_timer(context);
  }
  apply_theme_pack(snapshot, *context.window, context.data_dir);
  repaint_window(*context.window);
  if (m.restore_view && context.kept_view_state) {
    const auto kept = *std::exchange(context.kept_view_state, std::nullopt);
    apply_saved_view(kept, context.window);
  }
}

void run_window_command(UiContext& context, const protocol::WindowCommand& command) {
  namespace wc = protocol::window_command;
  MainWindow& window = *context.window;
  QQuickWindow* w = window.handle();
  std::visit(Overloaded{
                 [&](const wc::Present&) { show_window_task(context.window, context.sender); },
                 [&](const wc::Activate&) { show_window_task(context.window, context.sender); },
                 [&](const wc::Close&) {
                   if (QObject* yaml = yaml_document_global(window))
                     yaml->setProperty("view_mode", 0);
                   (void)window.hide();
                   QCoreApplication::exit(0);
                 },
                 [&](const wc::SetMinimized& c) {
                   if (w != nullptr) {
                     w->setWindowStates(c.minimized ? (w->windowStates() | Qt::WindowMinimized)
                                                    : (w->windowStates() & ~Qt::WindowMinimized));
                   }
                 },
                 [&](const wc::SetMaximized& c) {
                   if (w != nullptr) {
                     w->setWindowStates(c.maximized ? (w->windowStates() | Qt::WindowMaximized)
                                                    : (w->windowStates() & ~Qt::WindowMaximized));
                   }
                 },
                 [&](const wc::Resize& c) {
                   if (w != nullptr) {
                     w->resize(static_cast<int>(std::lround(c.width)),
                               static_cast<int>(std::lround(c.height)));
                   }
                 },
                 [&](const wc::SetMinimumSize& c) {
                   if (c.minimum) {
                     window.set_minimum_size(c.minimum->first, c.minimum->second);
                   } else {
                     window.set_minimum_size(0.0f, 0.0f);
                   }
                 },
                 [&](const wc::FocusElement& c) {
                   AppState* app_state = app_state_global(window);
                   if (app_state == nullptr) return;
                   app_state->set_focus_target(QString::fromStdString(c.element_id));
                   // Wraps instead of overflowing; a change is all that matters.
                   app_state->set_focus_serial(
                       static_cast<int>(static_cast<unsigned>(app_state->focus_serial()) + 1u));
                 },
                 [&](const wc::PickFile& c) {
                   send_to_host(
                       context.sender,
                       protocol::ui_message::FileChosen{
                           c.request, protocol::file_choice::Failed{"此平台由后台打开文件选择器"}});
                 },
                 [&](const wc::YamlReply& c) {
                   const auto reply = parse_yaml_reply(c.result);
                   if (context.yaml_reply) context.yaml_reply(c.revision, reply);
                 },
             },
             command);
}

}  // namespace

void dispatch_host_frame(std::span<const std::uint8_t> payload) {
  with_ui_context([&](UiContext& context) {
    const auto message = protocol::decode_host_message(payload);
    if (!message) {
      send_error(context, message.error().text());
      return;
    }
    dispatch_host_message(context, *message);
  });
}

void dispatch_host_message(UiContext& context, const protocol::HostMessage& message) {
  std::visit(
      Overloaded{
          [&](const protocol::host_message::Init&) { send_error(context, "重复的界面初始化消息"); },
          [&](const protocol::host_message::SnapshotUpdate& m) {
            apply_snapshot_message(context, m);
          },
          [&](const protocol::host_message::Window& m) { run_window_command(context, m.command); },
      },
      message);
}

std::expected<SnapshotOutcome, QString> apply_snapshot(UiContext& context,
                                                       const protocol::ContractSnapshot& snapshot,
                                                       std::uint64_t revision) {
  if (revision < *context.action_counter) return SnapshotOutcome::not_applied;
  AppState* app_state = app_state_global(*context.window);
  if (app_state == nullptr) return SnapshotOutcome::not_applied;
  if (app_state->language_setting().toUtf8() !=
      QByteArray::fromStdString(snapshot.language_setting.str())) {
    const auto preference = core::parse_language_preference(snapshot.language_setting.view())
                                .value_or(core::LanguagePreference::system);
    select_translation(context.window->engine(), core::resolve_language(preference));
  }
  bind_snapshot(snapshot, *app_state, context.models);
  return SnapshotOutcome::applied;
}

void rewrite_copy_feedback(protocol::ContractSnapshot& snapshot,
                           const std::optional<PendingCopy>& pending, bool current_copied,
                           std::int32_t current_copied_serial) {
  snapshot.reserved_text = protocol::SharedString();
  if (!pending) {
    snapshot.copy_failed = current_copied;
    snapshot.copy_serial = current_copied_serial;
    return;
  }
  const std::int32_t answered = snapshot.copy_serial;
  snapshot.copy_serial = pending->bridge_number;
  snapshot.copy_failed = snapshot.copy_failed || answered == 0 || answered != pending->serial;
  if (!snapshot.copy_failed) {
    snapshot.reserved_text = protocol::SharedString(pending->id.toStdString());
  }
}

YamlReplyResult parse_yaml_reply(const protocol::YamlResult& result) {
  if (const auto* failed = std::get_if<protocol::yaml_result::Failed>(&result)) {
    return failed->message;
  }
  auto reply = core::yaml_exchange::decode_reply(std::get<protocol::yaml_result::Ok>(result).text);
  if (!reply) return std::string("YAML 响应无效");
  return std::move(*reply);
}

std::expected<void, QString> activate_main_window(MainWindow& window) {
  if (auto shown = window.show(); !shown) return shown;
  QQuickWindow* w = window.handle();
  if (w == nullptr || w->handle() == nullptr) {
    return std::unexpected(QStringLiteral("the platform window was not created"));
  }
  if (w->isVisible()) {
    w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
    keep_window_on_screen(window);
    w->raise();
    w->requestActivate();
    repaint_window(window);
  }
  return {};
}

}  // namespace vantrell::ui
