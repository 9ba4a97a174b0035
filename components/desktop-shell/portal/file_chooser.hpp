#pragma once

// The desktop's own file chooser through the XDG desktop portal
// (org.freedesktop.portal.FileChooser, OpenFile, with its Request object's
// Response signal) for one existing local file: a subscription YAML file or
// a theme pack. Each chooser opens its own session-bus connection on the
// shell's GLib thread; the awaiting task ends with exactly one result, or
// with nothing when it is dropped (the connection then closes).

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "client-core/error/error.hpp"
#include "client-core/i18n/language.hpp"
#include "client-runtime/platform/glib_thread.hpp"
#include "client-runtime/platform/session_bus.hpp"

namespace vantrell::shell {

enum class ChooserPurpose { theme_pack, subscription_yaml };

struct FileChooserRequest {
  core::Language language = core::Language::chinese;
  ChooserPurpose purpose = ChooserPurpose::subscription_yaml;
  bool target = false;  // returned unchanged with the result
};

namespace chooser_outcome {
struct Picked {
  std::filesystem::path path;
  friend bool operator==(const Picked&, const Picked&) = default;
};
struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
struct PickerFailed {
  std::string message;  // already in the request's language
  friend bool operator==(const PickerFailed&, const PickerFailed&) = default;
};
}  // namespace chooser_outcome

using FileChooserOutcome = std::variant<chooser_outcome::Picked, chooser_outcome::Cancelled,
                                        chooser_outcome::PickerFailed>;

// The event file_chooser_result.
struct FileChooserResult {
  FileChooserOutcome outcome;
  bool target = false;
  friend bool operator==(const FileChooserResult&, const FileChooserResult&) = default;
};

struct FileChooserOptions {
  runtime::BusAddress bus;  // none: the user's session bus
  std::chrono::milliseconds response_limit{600'000};
};

boost::asio::awaitable<FileChooserResult> open_file_chooser(const runtime::GlibThread& thread,
                                                            FileChooserRequest request,
                                                            FileChooserOptions options = {});

// "选择主题包" / "Select theme package", "选择订阅 YAML 文件" / "Select subscription YAML file".
std::string file_chooser_title(core::Language language, ChooserPurpose purpose);
// The reason inside "无法打开系统文件选择器：…；也可直接填写 YAML 路径。" or its English form.
std::string file_chooser_failure_message(core::Language language, std::string_view reason);

// "vantrell" and the 32 lower-case hexadecimal digits of a new random UUID.
std::string new_request_token();
// "/org/freedesktop/portal/desktop/request/" + sender + "/" + token.
std::string portal_request_path(std::string_view unique_name, std::string_view token);

// A file URI as a local path: the host empty or "localhost", a hierarchical
// path, its escapes decoded; the scheme is not looked at. Errors: the URI
// parser's text, or the code "not_local".
core::Result<std::filesystem::path> file_uri_to_path(std::string_view uri);

}  // namespace vantrell::shell
