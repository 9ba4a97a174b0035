#include "client-ui/window/main_window.hpp"

#include <QtQml/qqmlextensionplugin.h>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMetaProperty>
#include <QPixmap>
#include <QQmlComponent>

Q_IMPORT_QML_PLUGIN(Vantrell_StatePlugin)
Q_IMPORT_QML_PLUGIN(Vantrell_GlobalsPlugin)
Q_IMPORT_QML_PLUGIN(Vantrell_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Vantrell_DialogsPlugin)
Q_IMPORT_QML_PLUGIN(Vantrell_HomePlugin)
Q_IMPORT_QML_PLUGIN(Vantrell_MainWindowPlugin)

namespace vantrell::ui {

namespace {

constexpr const char* kGlobalsUri = "Vantrell.Globals";
constexpr const char* kStateUri = "Vantrell.State";
constexpr const char* kAppIcon = ":/qt/qml/Vantrell/MainWindow/assets/vantrell.png";

// Forwards a change signal of the markup to a C++ function.
class ChangeRelay : public QObject {
  Q_OBJECT
 public:
  ChangeRelay(QObject* parent, std::function<void()> forward)
      : QObject(parent), forward_(std::move(forward)) {}
 public slots:
  void relay() { forward_(); }

 private:
  std::function<void()> forward_;
};

// The window icon: the pack's picture while a pack's art is in effect,
// otherwise the program's own icon.
void update_window_icon(QQuickWindow& window, QObject* theme) {
  QImage pack_icon;
  if (theme != nullptr && theme->property("art_active").toBool()) {
    pack_icon = theme->property("art_cat").value<QImage>();
  }
  window.setIcon(pack_icon.isNull() ? QIcon(QString::fromLatin1(kAppIcon))
                                    : QIcon(QPixmap::fromImage(pack_icon)));
}

void relay_property_changes(QObject* source, const char* property, ChangeRelay* relay) {
  const QMetaObject* meta = source->metaObject();
  const int index = meta->indexOfProperty(property);
  if (index < 0) return;
  const QMetaMethod notify = meta->property(index).notifySignal();
  const QMetaMethod slot = relay->metaObject()->method(relay->metaObject()->indexOfSlot("relay()"));
  QObject::connect(source, notify, relay, slot);
}

// Forwards the markup's minimize signal to a C++ handler.
class MinimizeRelay : public QObject {
  Q_OBJECT
 public:
  explicit MinimizeRelay(std::function<void()> forward) : forward_(std::move(forward)) {}
 public slots:
  void relay() { forward_(); }

 private:
  std::function<void()> forward_;
};

template <class T>
T singleton(MainWindow& window, const char* name, const char* uri = kGlobalsUri) {
  const int id = qmlTypeId(uri, 1, 0, name);
  if (id < 0) return nullptr;
  return window.engine().singletonInstance<T>(id);
}

}  // namespace

std::expected<void, QString> select_ui_font() {
  // The UI is written for Source Han Sans CN; Debian packages the same
  // typeface as Noto Sans CJK SC, which stands in under the UI's name.
  const QString family = QString::fromLatin1(kUiFontFamily);
  if (!QFontDatabase::hasFamily(family)) {
    const QString packaged = QStringLiteral("Noto Sans CJK SC");
    if (!QFontDatabase::hasFamily(packaged)) {
      return std::unexpected(QStringLiteral("缺少界面字体 Source Han Sans CN（Noto Sans CJK SC）"));
    }
    QFont::insertSubstitutions(family, {packaged, QStringLiteral("Noto Color Emoji")});
  }
  QFont font(family);
  font.setPixelSize(15);
  QGuiApplication::setFont(font);
  return {};
}

std::expected<std::shared_ptr<MainWindow>, QString> MainWindow::create() {
  if (auto font = select_ui_font(); !font) return std::unexpected(font.error());
  std::shared_ptr<MainWindow> window(new MainWindow());
  window->engine_ = std::make_unique<QQmlEngine>();
  window->engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));

  QQmlComponent component(window->engine_.get(),
                          QUrl(QStringLiteral("qrc:/qt/qml/Vantrell/MainWindow/PageHost.qml")));
  QObject* root = component.create();
  if (root == nullptr) return std::unexpected(component.errorString().trimmed());
  auto* quick_window = qobject_cast<QQuickWindow*>(root);
  if (quick_window == nullptr) {
    delete root;
    return std::unexpected(QStringLiteral("the main window component is not a window"));
  }
  window->window_ = quick_window;

  // The window icon follows the theme pack.
  QObject* theme = window->markup_global("theme_global");
  update_window_icon(*quick_window, theme);
  if (theme != nullptr) {
    auto* icon_relay = new ChangeRelay(
        quick_window, [quick_window, theme] { update_window_icon(*quick_window, theme); });
    relay_property_changes(theme, "art_active", icon_relay);
    relay_property_changes(theme, "art_cat", icon_relay);
  }

  // The markup's minimize request goes to whatever handler is installed;
  // the built-in one minimizes the window.
  std::weak_ptr<MainWindow> weak = window;
  window->minimize_handler_ = [weak] {
    if (auto strong = weak.lock()) {
      if (auto* w = strong->handle()) w->showMinimized();
    }
  };
  auto* relay = new MinimizeRelay([weak] {
    if (auto strong = weak.lock()) strong->request_minimize();
  });
  relay->setParent(quick_window);
  QObject::connect(quick_window, SIGNAL(minimize_requested()), relay, SLOT(relay()));
  return window;
}

MainWindow::~MainWindow() {
  delete window_.data();
  engine_.reset();
}

QObject* MainWindow::markup_global(const char* name) const {
  return window_ ? window_->property(name).value<QObject*>() : nullptr;
}

QString MainWindow::title() const {
  return window_ ? window_->title() : QString();
}

void MainWindow::set_title(const QString& title) {
  if (window_) window_->setTitle(title);
}

std::expected<void, QString> MainWindow::show() {
  if (!window_) return std::unexpected(QStringLiteral("the main window is gone"));
  // QWindow::show() on a top-level window is showNormal(): it would drop a
  // maximized or full-screen state restored before the first show, and
  // un-maximize the window each time the host brings it forward. Making it
  // visible keeps whatever state the window holds.
  window_->setVisible(true);
  return {};
}

std::expected<void, QString> MainWindow::hide() {
  if (!window_) return std::unexpected(QStringLiteral("the main window is gone"));
  window_->hide();
  return {};
}

float MainWindow::minimum_width() const {
  return window_ ? window_->property("minimum_width").toFloat() : 0.0f;
}

float MainWindow::minimum_height() const {
  return window_ ? window_->property("minimum_height").toFloat() : 0.0f;
}

void MainWindow::set_minimum_size(float width, float height) {
  if (!window_) return;
  window_->setProperty("minimum_width", static_cast<double>(width));
  window_->setProperty("minimum_height", static_cast<double>(height));
}

int MainWindow::dialog_detail_number() const {
  return window_ ? window_->property("dialog_detail_number").toInt() : 0;
}

void MainWindow::set_dialog_detail_number(int value) {
  if (window_) window_->setProperty("dialog_detail_number", value);
}

bool MainWindow::view_flag() const {
  return window_ ? window_->property("view_flag").toBool() : false;
}

void MainWindow::set_view_flag(bool value) {
  if (window_) window_->setProperty("view_flag", value);
}

void MainWindow::set_minimize_handler(std::function<void()> handler) {
  minimize_handler_ = std::move(handler);
}

void MainWindow::request_minimize() {
  if (minimize_handler_) {
    const auto handler = minimize_handler_;
    handler();
  }
}

Bridge* bridge_global(MainWindow& window) {
  return singleton<Bridge*>(window, "Bridge");
}
Motion* motion_global(MainWindow& window) {
  return singleton<Motion*>(window, "Motion");
}
WindowPrefs* window_prefs_global(MainWindow& window) {
  return singleton<WindowPrefs*>(window, "WindowPrefs");
}
Labels* labels_global(MainWindow& window) {
  return singleton<Labels*>(window, "Labels");
}
LanguageOptions* language_options_global(MainWindow& window) {
  return singleton<LanguageOptions*>(window, "LanguageOptions");
}
ActionHub* action_hub_global(MainWindow& window) {
  return singleton<ActionHub*>(window, "ActionHub");
}
AppState* app_state_global(MainWindow& window) {
  return singleton<AppState*>(window, "AppState", kStateUri);
}
QObject* theme_global(MainWindow& window) {
  return window.markup_global("theme_global");
}
QObject* yaml_document_global(MainWindow& window) {
  return window.markup_global("yaml_document_global");
}

}  // namespace vantrell::ui

#include "main_window.moc"
