#include "desktop-ui/window/window_filter.hpp"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>

#include "desktop-ui/bridge/action_bridge.hpp"
#include "desktop-ui/link/host_link.hpp"
#include "desktop-ui/prefs/desktop_prefs.hpp"

namespace vantrell::ui {

namespace {

constexpr int kResizeReportDelayMs = 80;
constexpr int kFirstFrameTrimDelayMs = 200;
constexpr const char* kFilterName = "vantrell-window-event-filter";

class WindowEventFilter : public QObject {
 public:
  WindowEventFilter(QQuickWindow* window, WindowFilterState state)
      : QObject(window), state_(std::move(state)) {
    setObjectName(QString::fromLatin1(kFilterName));
    resize_timer_.setSingleShot(true);
    resize_timer_.setInterval(kResizeReportDelayMs);
    connect(&resize_timer_, &QTimer::timeout, this, [this] {
      if (auto w = state_.window.lock()) send_window_metrics(state_.sender, *w);
    });
    // Frames are swapped on the UI thread with the software renderer; queue
    // anyway so the redraw steps never run inside the renderer.
    connect(
        window, &QQuickWindow::frameSwapped, this, [this] { on_redraw(); }, Qt::QueuedConnection);
    connect(window, &QWindow::screenChanged, this, [this] { on_scale_maybe_changed(); });
    last_ratio_ = window->devicePixelRatio();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto window = state_.window.lock();
    if (!window || watched != window->handle()) return false;
    switch (event->type()) {
      case QEvent::Resize:
        repaint_window(*window);
        resize_timer_.start();
        return false;
      case QEvent::Move:
        send_window_metrics(state_.sender, *window);
        return false;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (!drag->mimeData()->hasUrls()) return false;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop:
        return on_drop(*window, *static_cast<QDropEvent*>(event));
      case QEvent::FocusIn:
        start_animation_probe(state_.window);
        repaint_window(*window);
        send_to_host(state_.sender, protocol::ui_message::WindowFocused{});
        return false;
      case QEvent::KeyPress:
        return on_key(*window, *static_cast<QKeyEvent*>(event));
      case QEvent::ThemeChange:
        send_window_metrics(state_.sender, *window);
        return false;
      case QEvent::Expose:
        if (window->handle()->isExposed()) repaint_window(*window);
        return false;
      case QEvent::Close:
        // The window never closes by itself: the close request is reported
        // and the host decides.
        event->ignore();
        on_close_requested(state_.window);
        return true;
      default:
        return false;
    }
  }

 private:
  bool on_drop(MainWindow& window, QDropEvent& drop) {
    if (!drop.mimeData()->hasUrls()) return false;
    for (const QUrl& url : drop.mimeData()->urls()) {
      if (!url.isLocalFile()) continue;
      send_user_action(state_.sender, window, *state_.action_counter,
                       protocol::UiAction::close_subscription_draft, QString(), QString());
      send_user_action(state_.sender, window, *state_.action_counter,
                       protocol::UiAction::set_subscription_source, url.toLocalFile(), QString());
    }
    drop.acceptProposedAction();
    return true;
  }

  bool on_key(MainWindow& window, QKeyEvent& key) {
    if (!key.spontaneous() || !key.modifiers().testFlag(Qt::ControlModifier) ||
        key.key() != Qt::Key_F) {
      return false;
    }
    QObject* yaml = yaml_document_global(window);
    if (yaml != nullptr && yaml->property("view_mode").toInt() != 0) return false;
    send_user_action(state_.sender, window, *state_.action_counter,
                     protocol::UiAction::focus_page_search, QString(), QString());
    return true;
  }

  void on_scale_maybe_changed() {
    const auto window = state_.window.lock();
    if (!window || window->handle() == nullptr) return;
    const double ratio = window->handle()->devicePixelRatio();
    if (ratio == last_ratio_) return;
    last_ratio_ = ratio;
    send_window_metrics(state_.sender, *window);
    send_to_host(state_.sender, protocol::ui_message::WindowTick{});
  }

  void on_redraw() {
    const auto window = state_.window.lock();
    if (!window || window->handle() == nullptr) return;
    if (first_redraw_) {
      first_redraw_ = false;
      first_frame_colour_step(*window);
      send_window_metrics(state_.sender, *window);
      QTimer::singleShot(kFirstFrameTrimDelayMs, this, trim_heap);
    }
    QQuickWindow* w = window->handle();
    const double ratio = w->devicePixelRatio();
    const QSize physical = w->size() * ratio;
    if (physical.width() == 0 || physical.height() == 0) return;
    if (has_size_ && physical == last_size_ && ratio == last_size_ratio_) return;
    has_size_ = true;
    last_size_ = physical;
    last_size_ratio_ = ratio;
    repaint_window(*window);
  }

  WindowFilterState state_;
  QTimer resize_timer_;
  bool first_redraw_ = true;
  bool has_size_ = false;
  QSize last_size_;
  double last_size_ratio_ = 0.0;
  double last_ratio_ = 1.0;
};

}  // namespace

void install_window_event_filter(MainWindow& window, WindowFilterState state) {
  QQuickWindow* w = window.handle();
  if (w == nullptr) return;
  if (auto* earlier =
          w->findChild<QObject*>(QString::fromLatin1(kFilterName), Qt::FindDirectChildrenOnly)) {
    w->removeEventFilter(earlier);
    delete earlier;
  }
  w->installEventFilter(new WindowEventFilter(w, std::move(state)));
}

protocol::WindowMetrics capture_window_metrics(MainWindow& window) {
  protocol::WindowMetrics metrics;
  QQuickWindow* w = window.handle();
  if (w != nullptr) {
    metrics.width = static_cast<float>(w->width());
    metrics.height = static_cast<float>(w->height());
    const auto states = w->windowStates();
    metrics.maximized =
        states.testFlag(Qt::WindowMaximized) || states.testFlag(Qt::WindowFullScreen);
    metrics.state_flag = states.testFlag(Qt::WindowMinimized);
  }
  // The desktop portal stands in for the platform's colour theme (Qt 6.4
  // reports none); without an answer from it, the UI's own flag.
  if (const auto dark = desktop_dark_scheme()) {
    metrics.dark = *dark;
  } else if (AppState* app_state = app_state_global(window)) {
    metrics.dark = app_state->system_dark();
  }
  return metrics;
}

void send_window_metrics(const UiSender& sender, MainWindow& window) {
  send_to_host(sender, protocol::ui_message::WindowMetrics{capture_window_metrics(window),
                                                           capture_view_state(window)});
}

void repaint_window(MainWindow& window) {
  QQuickWindow* w = window.handle();
  if (w == nullptr || w->width() <= 0 || w->height() <= 0) return;
  if (QQuickItem* content = w->contentItem()) content->update();
  w->update();
}

}  // namespace vantrell::ui
