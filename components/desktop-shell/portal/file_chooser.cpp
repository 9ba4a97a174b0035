#include "desktop-shell/portal/file_chooser.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <utility>

#include "client-core/storage/uuid.hpp"
#include "client-runtime/platform/glib_async.hpp"
#include "client-runtime/platform/glib_ptr.hpp"
#include "desktop-shell/portal/portal_names.hpp"

namespace vantrell::shell {

namespace {

using core::Language;
using runtime::GErrorPtr;
using runtime::GObjectPtr;
using runtime::GVariantPtr;

constexpr char kFileChooser[] = "org.freedesktop.portal.FileChooser";
constexpr char kRequest[] = "org.freedesktop.portal.Request";
constexpr char kNotLocal[] = "not_local";

struct Reason {
  std::string_view chinese;
  std::string_view english;
};

constexpr Reason kNoConnectionId{"桌面会话无连接标识",
                                 "The desktop session did not return a connection ID"};
constexpr Reason kOtherPath{"桌面文件选择器返回了不同的会话路径",
                            "The system file picker returned an unexpected session path"};
constexpr Reason kChooserTimedOut{"文件选择超时或桌面会话已结束",
                                  "The file picker timed out or the desktop session ended"};
constexpr Reason kFailed{"桌面文件选择失败", "The file picker failed"};
constexpr Reason kNoUris{"未返回文件路径", "The file picker did not return a path"};
constexpr Reason kNoFile{"未选择文件", "No file was selected"};
constexpr Reason kLocalOnly{"请选择本地文件", "Select a local file"};

using Operation = std::shared_ptr<runtime::GlibOperation<FileChooserResult>>;

// One chooser on the GLib thread. It keeps itself alive until it has
// finished or its awaiting task has gone; GLib callbacks hold weak links.
class ChooserRun : public std::enable_shared_from_this<ChooserRun> {
 public:
  ChooserRun(Operation operation, FileChooserRequest request, FileChooserOptions options,
             GMainContext* context)
      : operation_(std::move(operation)),
        request_(request),
        options_(std::move(options)),
        context_(context) {}

  void start() {
    self_ = shared_from_this();
    // A dropped task cancels the operation: let go of everything, emit nothing.
    cancel_source_ = g_cancellable_source_new(operation_->cancellable());
    // A cancellable source calls back with the cancellable first
    // (GCancellableSourceFunc), the data second.
    g_source_set_callback(cancel_source_,
                          G_SOURCE_FUNC(+[](GCancellable*, gpointer data) -> gboolean {
                            if (auto self = lock(data)) self->release();
                            return G_SOURCE_REMOVE;
                          }),
                          weak(), free_weak);
    g_source_attach(cancel_source_, context_);

    runtime::open_bus_connection_async(
        options_.bus, operation_->cancellable(),
        [self = shared_from_this()](GObjectPtr<GDBusConnection> connection, std::string error) {
          if (self->ended_) return;
          if (!connection) return self->fail_with(error);
          self->connected(std::move(connection));
        });
  }

 private:
  static std::shared_ptr<ChooserRun> lock(gpointer data) {
    return static_cast<std::weak_ptr<ChooserRun>*>(data)->lock();
  }
  gpointer weak() { return new std::weak_ptr<ChooserRun>(weak_from_this()); }
  static void free_weak(gpointer data) { delete static_cast<std::weak_ptr<ChooserRun>*>(data); }

  void connected(GObjectPtr<GDBusConnection> connection) {
    connection_ = std::move(connection);
    const std::string token = new_request_token();
    const char* unique = g_dbus_connection_get_unique_name(connection_.get());
    if (!unique) return fail(kNoConnectionId);
    request_path_ = portal_request_path(unique, token);

    closed_handler_ = g_signal_connect_data(
        connection_.get(), "closed",
        G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
          if (auto self = lock(data)) self->fail(kChooserTimedOut);
        }),
        weak(), [](gpointer data, GClosure*) { free_weak(data); }, GConnectFlags{});
    // Subscribed before OpenFile, so the response cannot pass unseen.
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_.get(), kPortalService, kRequest, "Response", request_path_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer data) {
          if (auto self = lock(data)) self->response(parameters);
        },
        weak(), free_weak);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(FALSE));
    const std::string title = file_chooser_title(request_.language, request_.purpose);
    g_dbus_connection_call(
        connection_.get(), kPortalService, kPortalPath, kFileChooser, "OpenFile",
        g_variant_new("(ssa{sv})", "", title.c_str(), &options), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, -1, operation_->cancellable(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto self = lock(data);
          free_weak(data);
          GError* raw = nullptr;
          GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
          GErrorPtr error(raw);
          if (!self || self->ended_) return;
          if (!reply) return self->fail_with(runtime::error_text(error.get()));
          self->opened(reply.get());
        },
        weak());
  }

  void opened(GVariant* reply) {
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    if (path != request_path_) return fail(kOtherPath);
    opened_ = true;
    timeout_ = g_timeout_source_new(static_cast<guint>(options_.response_limit.count()));
    g_source_set_callback(timeout_, G_SOURCE_FUNC(+[](gpointer data) -> gboolean {
                            if (auto self = lock(data)) self->timed_out();
                            return G_SOURCE_REMOVE;
                          }),
                          weak(), free_weak);
    g_source_attach(timeout_, context_);
    if (early_response_) {
      GVariantPtr body = std::move(early_response_);
      response(body.get());
    }
  }

  void timed_out() {
    // The dialog stays open no longer: close the request, then report.
    g_dbus_connection_call(
        connection_.get(), kPortalService, request_path_.c_str(), kRequest, "Close", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, operation_->cancellable(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto self = lock(data);
          free_weak(data);
          GVariantPtr ignored(
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
          if (self && !self->ended_) self->fail(kChooserTimedOut);
        },
        weak());
  }

  void response(GVariant* parameters) {
    if (ended_) return;
    if (!opened_) {
      if (!early_response_) early_response_.reset(g_variant_ref(parameters));
      return;
    }
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
      return fail_with(
          fmt::format("unexpected Response signature {}", g_variant_get_type_string(parameters)));
    guint32 code = 0;
    GVariant* raw_results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &raw_results);
    GVariantPtr results(raw_results);
    if (code == 1) return finish(chooser_outcome::Cancelled{});
    if (code != 0) return fail(kFailed);
    GVariantPtr uris(g_variant_lookup_value(results.get(), "uris", nullptr));
    if (!uris) return fail(kNoUris);
    if (!g_variant_is_of_type(uris.get(), G_VARIANT_TYPE_STRING_ARRAY))
      return fail_with(
          fmt::format("uris: expected type as, found {}", g_variant_get_type_string(uris.get())));
    if (g_variant_n_children(uris.get()) == 0) return fail(kNoFile);
    const char* first = nullptr;
    g_variant_get_child(uris.get(), 0, "&s", &first);
    auto path = file_uri_to_path(first);
    if (!path) {
      if (path.error().code() == kNotLocal) return fail(kLocalOnly);
      return fail_with(path.error().chain_text());
    }
    finish(chooser_outcome::Picked{std::move(*path)});
  }

  void fail(Reason reason) {
    fail_with(std::string(core::uses_chinese(request_.language) ? reason.chinese : reason.english));
  }
  void fail_with(std::string_view reason) {
    finish(chooser_outcome::PickerFailed{file_chooser_failure_message(request_.language, reason)});
  }

  void finish(FileChooserOutcome outcome) {
    if (ended_) return;
    operation_->finish(FileChooserResult{std::move(outcome), request_.target});
    release();
  }

  // Drops the subscription, the sources and the connection; the run ends
  // when the last GLib callback lets go of it.
  void release() {
    if (ended_) return;
    ended_ = true;
    for (GSource** source : {&cancel_source_, &timeout_}) {
      if (!*source) continue;
      g_source_destroy(*source);
      g_source_unref(std::exchange(*source, nullptr));
    }
    if (connection_) {
      if (subscription_) g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
      if (closed_handler_) g_signal_handler_disconnect(connection_.get(), closed_handler_);
      g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
    }
    self_.reset();
  }

  Operation operation_;
  FileChooserRequest request_;
  FileChooserOptions options_;
  GMainContext* context_;
  std::shared_ptr<ChooserRun> self_;
  GObjectPtr<GDBusConnection> connection_;
  std::string request_path_;
  guint subscription_ = 0;
  gulong closed_handler_ = 0;
  GSource* cancel_source_ = nullptr;
  GSource* timeout_ = nullptr;
  GVariantPtr early_response_;
  bool opened_ = false;
  bool ended_ = false;
};

}  // namespace

std::string file_chooser_title(Language language, ChooserPurpose purpose) {
  if (purpose == ChooserPurpose::theme_pack)
    return std::string(core::localized(language, "选择主题包", "Select theme package"));
  return std::string(
      core::localized(language, "选择订阅 YAML 文件", "Select subscription YAML file"));
}

std::string file_chooser_failure_message(Language language, std::string_view reason) {
  if (core::uses_chinese(language))
    return fmt::format("无法打开系统文件选择器：{}；也可直接填写 YAML 路径。", reason);
  return fmt::format(
      "Could not open the system file picker: {}. You can also enter the YAML path directly.",
      reason);
}

std::string new_request_token() {
  std::string hex = core::new_uuid_v4().to_string();
  std::erase(hex, '-');
  return "vantrell" + hex;
}

std::string portal_request_path(std::string_view unique_name, std::string_view token) {
  return fmt::format("/org/freedesktop/portal/desktop/request/{}/{}",
                     runtime::bus_name_as_path_element(unique_name), token);
}

core::Result<std::filesystem::path> file_uri_to_path(std::string_view uri) {
  const std::string text(uri);
  GError* raw = nullptr;
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &raw);
  GErrorPtr error(raw);
  if (!parsed) return core::fail(runtime::error_text(error.get()));
  const char* host = g_uri_get_host(parsed);
  const std::string path = g_uri_get_path(parsed);
  const bool local_host = !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0;
  g_uri_unref(parsed);
  auto not_local = [] { return std::unexpected(core::Error(kNotLocal, kNotLocal)); };
  if (!local_host || !path.starts_with('/')) return not_local();
  GBytes* decoded = g_uri_unescape_bytes(path.c_str(), -1, nullptr, nullptr);
  if (!decoded) return not_local();
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(decoded, &size));
  std::string out(bytes ? bytes : "", size);
  g_bytes_unref(decoded);
  // A NUL byte cannot be part of a path the program could open.
  if (out.find('\0') != std::string::npos) return not_local();
  return std::filesystem::path(std::move(out));
}

boost::asio::awaitable<FileChooserResult> open_file_chooser(const runtime::GlibThread& thread,
                                                            FileChooserRequest request,
                                                            FileChooserOptions options) {
  GMainContext* context = thread.context();
  // Named, not braced in the call: g++ 12 destroys a braced argument of a
  // coroutine twice.
  FileChooserResult dropped{chooser_outcome::Cancelled{}, request.target};
  std::function<void(Operation)> start = [request, options, context](Operation operation) {
    std::make_shared<ChooserRun>(std::move(operation), request, options, context)->start();
  };
  co_return co_await runtime::run_on_glib<FileChooserResult>(thread, std::move(start),
                                                             std::move(dropped));
}

}  // namespace vantrell::shell
