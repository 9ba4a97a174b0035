#pragma once

// The main window component with its globals, as the UI process's own code
// reaches them.
//
// `MainWindow::create` loads the root component (Vantrell.MainWindow's
// PageHost) in an engine of its own; the engine creates each global once, so
// every component of the window shares one set. The UI process holds the
// window through a shared handle and gives every closure, timer and worker a
// weak one that it upgrades on the UI thread only.

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>

#include <expected>
#include <functional>
#include <memory>

#include "client-ui/globals/action_hub.hpp"
#include "client-ui/globals/bridge.hpp"
#include "client-ui/globals/labels.hpp"
#include "client-ui/globals/motion.hpp"
#include "client-ui/globals/window_prefs.hpp"
#include "client-ui/state/app_state.hpp"

namespace vantrell::ui {

// The family every text of the UI uses.
inline constexpr const char* kUiFontFamily = "Source Han Sans CN";

// Makes the UI's font family the application's default. Fails when neither
// the family nor the packaged typeface it stands for is installed.
std::expected<void, QString> select_ui_font();

class MainWindow {
 public:
  // Creates the window component with all its globals; the window is not
  // shown. Fails with the toolkit's error text.
  static std::expected<std::shared_ptr<MainWindow>, QString> create();

  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The toolkit window; null once the toolkit destroyed it.
  QQuickWindow* handle() const { return window_.data(); }
  QQmlEngine& engine() { return *engine_; }

  QString title() const;
  void set_title(const QString& title);
  std::expected<void, QString> show();
  std::expected<void, QString> hide();

  // The window's own properties that the UI process reads and writes.
  float minimum_width() const;
  float minimum_height() const;
  void set_minimum_size(float width, float height);
  int dialog_detail_number() const;
  void set_dialog_detail_number(int value);
  bool view_flag() const;
  void set_view_flag(bool value);

  // Replaces the handler of the window's minimize request (built in: the
  // window minimizes itself).
  void set_minimize_handler(std::function<void()> handler);
  void request_minimize();

  // A global written in markup, as the window's property of that name
  // publishes it (QML singletons have no type id to look them up by).
  QObject* markup_global(const char* name) const;

 private:
  MainWindow() = default;

  std::unique_ptr<QQmlEngine> engine_;
  QPointer<QQuickWindow> window_;
  std::function<void()> minimize_handler_;
};

using MainWindowWeak = std::weak_ptr<MainWindow>;

// Accessors of the exported globals. The C++ globals come back typed; the
// globals written in markup (Theme, YamlDocument) come back as objects whose
// properties are read and written through the meta-object system.
Bridge* bridge_global(MainWindow& window);
Motion* motion_global(MainWindow& window);
WindowPrefs* window_prefs_global(MainWindow& window);
Labels* labels_global(MainWindow& window);
LanguageOptions* language_options_global(MainWindow& window);
ActionHub* action_hub_global(MainWindow& window);
AppState* app_state_global(MainWindow& window);
QObject* theme_global(MainWindow& window);
QObject* yaml_document_global(MainWindow& window);

}  // namespace vantrell::ui
