#include "desktop-ui/prefs/desktop_prefs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "client-core/claude/regions.hpp"
#include "client-core/codec/utf8.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/i18n/language.hpp"
#include "desktop-ui/link/host_link.hpp"
#include "desktop-ui/window/window_filter.hpp"

extern char** environ;

namespace vantrell::ui {

namespace {

std::atomic<bool> probe_running{false};

constexpr auto kProbePollInterval = std::chrono::milliseconds(20);
constexpr auto kProbeTimeLimit = std::chrono::seconds(1);
constexpr int kColourSwitchPauseMs = 16;
constexpr auto kColourSwitchPause = "colour-switch-pause";

core::Language language_of_setting(const QString& setting) {
  const auto preference = core::parse_language_preference(setting.toStdString())
                              .value_or(core::LanguagePreference::system);
  return core::resolve_language(preference);
}

// Switches the window's animations off for 16 ms. The flag to restore is
// taken when no pause is running; a pause that is running is extended, so
// back-to-back switches cannot leave the animations off for good.
void pause_animations(Motion& motion) {
  auto* timer = motion.findChild<QTimer*>(QString::fromLatin1(kColourSwitchPause),
                                          Qt::FindDirectChildrenOnly);
  if (timer == nullptr) {
    timer = new QTimer(&motion);
    timer->setObjectName(QString::fromLatin1(kColourSwitchPause));
    timer->setSingleShot(true);
    timer->setInterval(kColourSwitchPauseMs);
    QObject::connect(timer, &QTimer::timeout, &motion, [timer, &motion] {
      motion.set_animations_enabled(timer->property("restore").toBool());
    });
  }
  if (!timer->isActive()) timer->setProperty("restore", motion.animations_enabled());
  motion.set_animations_enabled(false);
  timer->start();
}

std::string trim(std::string text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return text.substr(first, last - first + 1);
}

ReduceMotion from_kde_factor(const std::optional<std::string>& output) {
  if (!output || output->empty()) return ReduceMotion::undetermined;
  char* end = nullptr;
  const double factor = std::strtod(output->c_str(), &end);
  if (end == output->c_str() || *end != '\0') return ReduceMotion::undetermined;
  return factor <= 0.0 ? ReduceMotion::on : ReduceMotion::off;
}

}  // namespace

std::optional<std::string> run_probe_command(const std::string& program,
                                             const std::vector<std::string>& arguments) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }

  // Read while waiting, so a chatty program cannot block on a full pipe.
  std::string output;
  bool eof = false;
  int status = 0;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + kProbeTimeLimit;
  while (!exited) {
    if (!eof) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(kProbePollInterval.count())) > 0) {
        char buffer[4096];
        const auto n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
        if (n == 0) eof = true;
      }
    } else {
      std::this_thread::sleep_for(kProbePollInterval);
    }
    exited = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!exited && std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ::close(out[0]);
      return std::nullopt;
    }
  }
  while (!eof) {
    char buffer[4096];
    const auto n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else {
      eof = true;
    }
  }
  ::close(out[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  if (!core::codec::is_valid_utf8(output)) return std::nullopt;
  return trim(std::move(output));
}

ReduceMotion probe_reduce_motion() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  std::string lower = desktop != nullptr ? desktop : "";
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (desktop != nullptr && core::codec::is_valid_utf8(lower) &&
      lower.find("kde") != std::string::npos) {
    const std::vector<std::string> args{"--file", "kdeglobals", "--group",
                                        "KDE",    "--key",      "AnimationDurationFactor"};
    auto output = run_probe_command("kreadconfig6", args);
    if (!output) output = run_probe_command("kreadconfig5", args);
    return from_kde_factor(output);
  }
  const auto output =
      run_probe_command("gsettings", {"get", "org.gnome.desktop.interface", "enable-animations"});
  if (output == "true") return ReduceMotion::off;
  if (output == "false") return ReduceMotion::on;
  return ReduceMotion::undetermined;
}

void start_animation_probe(const MainWindowWeak& window) {
  if (probe_running.exchange(true)) return;
  try {
    std::thread([window] {
      const auto result = probe_reduce_motion();
      post_to_ui([window, result] { apply_reduce_motion(window, result); });
      probe_running.store(false);
    }).detach();
  } catch (const std::system_error&) {
    probe_running.store(false);
  }
}

void apply_reduce_motion(const MainWindowWeak& window, ReduceMotion result) {
  const auto strong = window.lock();
  if (!strong || result == ReduceMotion::undetermined) return;
  if (Motion* motion = motion_global(*strong))
    motion->set_reduce_motion(result == ReduceMotion::on);
}

QString language_name(const QString& code) {
  const auto preference = core::parse_language_preference(code.toStdString());
  if (preference == core::LanguagePreference::zh_cn) return QStringLiteral("简体中文");
  if (preference == core::LanguagePreference::en) return QStringLiteral("English");
  return code;
}

QString country_name(const MainWindowWeak& window, const QString& code) {
  QString setting = QStringLiteral("system");
  if (const auto strong = window.lock()) {
    if (AppState* app_state = app_state_global(*strong)) setting = app_state->language_setting();
  }
  const std::string text = code.toStdString();
  return QString::fromStdString(core::localize_country_text(text, language_of_setting(setting)));
}

void install_language_model(MainWindow& window, MainWindowWeak weak) {
  if (LanguageOptions* options = language_options_global(window)) {
    options->set_choices({QStringLiteral("system"), QStringLiteral("zh-CN"), QStringLiteral("en")});
    options->set_language_name_handler(language_name);
  }
  if (Labels* labels = labels_global(window)) {
    labels->set_country_name_handler(
        [weak = std::move(weak)](const QString& code) { return country_name(weak, code); });
  }
}

void install_minimize_handler(MainWindow& window, MainWindowWeak weak) {
  window.set_minimize_handler([weak = std::move(weak)] { on_minimize_request(weak); });
}

void on_minimize_request(const MainWindowWeak& window) {
  const auto strong = window.lock();
  if (!strong || strong->handle() == nullptr) return;
  strong->handle()->setWindowState(Qt::WindowMinimized);
}

core::Language current_language(MainWindow& window) {
  QString setting = QStringLiteral("system");
  if (AppState* app_state = app_state_global(window)) setting = app_state->language_setting();
  return language_of_setting(setting);
}

void first_frame_colour_step(MainWindow& window) {
  // The desktop portal stands in for the platform window's colour theme,
  // which Qt 6.4 does not report.
  const auto dark = desktop_dark_scheme();
  if (!dark) return;
  apply_desktop_colour_scheme(window, *dark);
}

void apply_desktop_colour_scheme(MainWindow& window, bool dark) {
  if (Motion* motion = motion_global(window)) pause_animations(*motion);
  AppState* app_state = app_state_global(window);
  if (app_state == nullptr || app_state->appearance_mode() != 2) return;
  app_state->set_system_dark(dark);
  if (QObject* theme = theme_global(window)) theme->setProperty("system_dark", dark);
}

std::unique_ptr<PortalColourScheme> watch_desktop_colour_scheme(QDBusConnection bus,
                                                                MainWindowWeak window,
                                                                UiSender sender) {
  auto watcher = std::make_unique<PortalColourScheme>(std::move(bus));
  QObject::connect(watcher.get(), &PortalColourScheme::scheme_changed, watcher.get(),
                   [window = std::move(window), sender = std::move(sender)](bool dark) {
                     const auto strong = window.lock();
                     if (!strong) return;
                     apply_desktop_colour_scheme(*strong, dark);
                     send_window_metrics(sender, *strong);
                   });
  return watcher;
}

}  // namespace vantrell::ui
