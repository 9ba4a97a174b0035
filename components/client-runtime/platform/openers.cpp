#include "client-runtime/platform/openers.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "client-core/storage/data_dir.hpp"
#include "client-runtime/platform/glib_ptr.hpp"

namespace vantrell::runtime {

namespace fs = std::filesystem;

namespace {

constexpr char kNoDefaultApp[] = "无法打开默认应用";
constexpr char kNoFile[] = "无法打开路径";
constexpr char kNoFileAddress[] = "无法生成文件地址";
constexpr char kNoTextEditor[] = "无法打开默认文本编辑器";
constexpr char kBadWebAddress[] = "网页地址无效";
constexpr char kNoTrayBus[] = "无法连接桌面 D-Bus 会话";
constexpr char kNoTrayQuery[] = "无法构建托盘查询";
constexpr char kNoTrayHost[] = "当前桌面没有可用托盘宿主";
constexpr char kBadTrayReply[] = "托盘宿主返回无效状态";

core::Result<std::string> c_string(std::string_view text) {
  if (text.find('\0') != std::string_view::npos)
    return core::fail("data provided contains a nul byte");
  return std::string(text);
}

}  // namespace

core::Result<void> open_uri(std::string_view address) {
  auto text = c_string(address);
  if (!text) return std::unexpected(text.error());
  if (!g_app_info_launch_default_for_uri(text->c_str(), nullptr, nullptr))
    return core::fail(kNoDefaultApp);
  return {};
}

core::Result<void> open_path(const fs::path& path) {
  if (path.empty()) return core::fail("cannot make an empty path absolute");
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::unexpected(core::Error::from_error_code(ec));
  auto text = c_string(absolute.native());
  if (!text) return std::unexpected(text.error());
  GObjectPtr<GFile> file(g_file_new_for_path(text->c_str()));
  if (!file) return core::fail(kNoFile);
  GCharPtr uri(g_file_get_uri(file.get()));
  if (!uri) return core::fail(kNoFileAddress);
  return open_uri(uri.get());
}

core::Result<void> open_in_text_editor(const fs::path& path) {
  auto text = c_string(path.native());
  if (!text) return std::unexpected(text.error());
  GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type("text/plain", FALSE));
  if (!app) return core::fail(kNoTextEditor);
  GObjectPtr<GFile> file(g_file_new_for_path(text->c_str()));
  if (!file) return core::fail(kNoFile);
  GList files{file.get(), nullptr, nullptr};
  if (!g_app_info_launch(app.get(), &files, nullptr, nullptr)) return core::fail(kNoTextEditor);
  return {};
}

core::Result<void> open_path_or_editor(const fs::path& path) {
  if (open_path(path)) return {};
  return open_in_text_editor(path);
}

core::Result<void> open_web_address(std::string_view address) {
  auto text = c_string(address);
  if (!text) return core::fail(kBadWebAddress);
  GError* raw = nullptr;
  GUri* parsed = g_uri_parse(text->c_str(), G_URI_FLAGS_NONE, &raw);
  GErrorPtr error(raw);
  if (!parsed) return core::fail(error_text(error.get()));
  const std::string scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool has_host = host && *host;
  g_uri_unref(parsed);
  if (scheme != "https" || !has_host) return core::fail(kBadWebAddress);
  return open_uri(address);
}

core::Result<void> open_check_page(
    std::string_view address,
    const std::function<core::Result<void>(std::string_view)>& check_report_address) {
  if (auto checked = check_report_address(std::string(address) + "report"); !checked)
    return checked;
  return open_uri(address);
}

bool take_show_window_marker_in(const fs::path& data_dir) {
  std::error_code ec;
  return fs::remove(data_dir / "show-window", ec) && !ec;
}

bool take_show_window_marker() {
  auto data_dir = core::open_data_dir();
  return data_dir && take_show_window_marker_in(*data_dir);
}

core::Result<void> tray_host_available(const BusAddress& bus) {
  auto connection = shared_bus_connection(bus);
  if (!connection) return core::fail(kNoTrayBus);
  // g_variant_parse gives a full (not floating) reference: held as it is.
  GVariantPtr parameters(g_variant_parse(
      nullptr, "('org.kde.StatusNotifierWatcher', 'IsStatusNotifierHostRegistered')", nullptr,
      nullptr, nullptr));
  if (!parameters) return core::fail(kNoTrayQuery);
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection->get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get", parameters.get(), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr));
  if (!reply) return core::fail(kNoTrayHost);
  if (!g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(v)"))) return core::fail(kBadTrayReply);
  GVariant* inner = nullptr;
  g_variant_get(reply.get(), "(v)", &inner);
  GVariantPtr value(inner);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) ||
      !g_variant_get_boolean(value.get()))
    return core::fail(kNoTrayHost);
  return {};
}

void platform_start_hook() {
  const bool wsl = std::getenv("WSL_DISTRO_NAME") || std::getenv("WSL_INTEROP");
  const char* display = std::getenv("DISPLAY");
  if (wsl && display && *display) {
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("WAYLAND_SOCKET");
  }
}

}  // namespace vantrell::runtime
