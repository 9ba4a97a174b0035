#include "client-core/config/global_override.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "client-core/http/curl_url.hpp"
#include "client-core/rules/custom_rules.hpp"
#include "client-core/storage/file_descriptor.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/storage/hash.hpp"
#include "client-core/text/unicode.hpp"
#include "client-core/yaml/yaml_decode.hpp"

namespace vantrell::core {

namespace {

constexpr std::string_view kNotRegularFile = "覆写草稿不是普通文件";

// An absolute http or https address with a host.
// The address's own authority names a host: libcurl's parser accepts
// "https:///x" and takes "x" for the host, so the text is read here.
bool authority_has_host(std::string_view text) {
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) return false;
  std::string_view authority = text.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) return authority.size() > 2;
  return !authority.substr(0, authority.find(':')).empty();
}

bool is_web_address(const std::string& text) {
  if (!authority_has_host(text)) return false;
  const http::CurlUrl url = http::parse_url(text);
  if (!url) return false;
  const auto scheme = http::url_part(url.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return false;
  const auto host = http::url_part(url.get(), CURLUPART_HOST);
  return host && !host->empty();
}

// A relative path inside the core's runtime directory with at least a
// directory and a file: no root, no "..", no backslash, colon or NUL. "."
// components and repeated slashes do not count as names.
bool is_runtime_subpath(std::string_view path) {
  if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  if (path.starts_with('/')) return false;
  std::size_t names = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    ++names;
  }
  return names >= 2;
}

Result<void> check_provider(const YamlValue& name, const YamlValue& definition) {
  const std::string* name_text = name.if_string();
  if (!name_text || text::trim_white_space(*name_text).empty()) {
    return fail("全局规则集名称必须是非空字符串");
  }
  const YamlMapping* def = definition.if_mapping();
  if (!def) return fail("全局规则集必须是配置对象");
  if (def->contains("<<")) return fail("全局规则集不支持 YAML 合并键");

  const std::string* type = def->find("type") ? def->find("type")->if_string() : nullptr;
  if (!type || (*type != "http" && *type != "file" && *type != "inline")) {
    return fail("全局规则集类型必须是 http、file 或 inline");
  }
  const std::string* behavior =
      def->find("behavior") ? def->find("behavior")->if_string() : nullptr;
  if (!behavior || (*behavior != "domain" && *behavior != "ipcidr" && *behavior != "classical")) {
    return fail("全局规则集 behavior 必须是 domain、ipcidr 或 classical");
  }
  if (*type == "http") {
    const YamlValue* url = def->find("url");
    if (!url || !url->is_string()) return fail("HTTP 规则集缺少地址");
    if (!is_web_address(url->as_string())) return fail("HTTP 规则集地址必须使用 http 或 https");
  }
  const YamlValue* path = def->find("path");
  if (*type == "file" && !path) return fail("本地规则集缺少路径");
  if (path) {
    if (!path->is_string()) return fail("全局规则集路径必须是字符串");
    if (!is_runtime_subpath(path->as_string())) {
      return fail("全局规则集路径必须指向运行目录下的子目录，例如 ruleset/local.yaml");
    }
  }
  return {};
}

Result<void> check_rules(const std::vector<std::string>& rules, std::string_view list) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (auto valid = validate_rule(rules[i]); !valid) {
      return std::unexpected(
          std::move(valid.error()).context(fmt::format("全局覆写 {}[{}] 规则无效", list, i + 1)));
    }
  }
  return {};
}

}  // namespace

std::filesystem::path global_override_file(const std::filesystem::path& data_dir) {
  return data_dir / kGlobalOverrideFileName;
}

Result<std::string> read_override_draft(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(Error::from_errno(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFile));

  // The path may be replaced between the check above and the open: a link
  // put there is not followed, and what was opened is checked again.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file.valid()) {
    const int err = errno;
    if (err == ELOOP) return fail(std::string(kNotRegularFile));
    return std::unexpected(Error::from_errno(err).context("配置文件无法读取：" + path.string()));
  }
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return std::unexpected(Error::from_errno(errno));
  if (!S_ISREG(opened.st_mode)) return fail(std::string(kNotRegularFile));
  return read_fd_limited(file.get(), kGlobalOverrideLimit);
}

Result<OverrideDocument> read_global_override_document(const std::filesystem::path& data_dir,
                                                       bool enabled) {
  std::string text;
  if (auto read = read_override_draft(global_override_file(data_dir))) {
    text = std::move(*read);
  } else if (!is_not_found(read.error())) {
    return std::unexpected(std::move(read.error()));
  }
  std::string revision = sha256_hex(text);
  return OverrideDocument{
      .text = std::move(text), .enabled = enabled, .revision = std::move(revision)};
}

Result<void> check_global_override_revision(const OverrideDocument& document,
                                            std::string_view expected_revision,
                                            bool expected_enabled) {
  if (document.revision != expected_revision || document.enabled != expected_enabled) {
    return fail("全局覆写已被另一客户端修改，请刷新后重试");
  }
  return {};
}

Result<GlobalOverride> prepare_global_override_save(const Change& change,
                                                    const std::filesystem::path& data_dir,
                                                    bool current_enabled) {
  auto document = read_global_override_document(data_dir, current_enabled);
  if (!document) return std::unexpected(std::move(document.error()));
  if (auto same =
          check_global_override_revision(*document, change.revision, change.expected_enabled);
      !same) {
    return std::unexpected(std::move(same.error()));
  }
  return parse_global_override(change.text);
}

Result<GlobalOverride> parse_global_override(std::string_view text) {
  if (text.size() > kGlobalOverrideLimit) return fail("全局覆写不能超过 131072 字节");

  auto read = decode_yaml<std::optional<GlobalOverride>>(text, {.mapping_or_null = true});
  if (!read) {
    const YamlReadError& e = read.error();
    if (!e.has_position()) return std::unexpected(e.to_error().context("全局覆写 YAML 格式错误"));
    const SyntaxLocation location{e.mark.line, e.mark.column};
    return std::unexpected(
        e.to_error().context(syntax_location_text(location)).with_payload(location));
  }
  if (!read->has_value()) return GlobalOverride{};
  GlobalOverride override = std::move(**read);

  for (const YamlEntry& provider : override.rule_providers) {
    if (auto valid = check_provider(provider.key, provider.value); !valid) {
      return std::unexpected(std::move(valid.error()));
    }
  }
  if (auto valid = check_rules(override.prepend_rules, "prepend-rules"); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  if (auto valid = check_rules(override.append_rules, "append-rules"); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  return override;
}

Result<std::optional<GlobalOverride>> load_global_override(const std::filesystem::path& data_dir,
                                                           bool enabled, bool builtin) {
  if (!enabled || builtin) return std::optional<GlobalOverride>();
  auto text = read_override_draft(global_override_file(data_dir));
  if (!text) return std::unexpected(std::move(text.error()));
  auto override = parse_global_override(*text);
  if (!override) return std::unexpected(std::move(override.error()));
  return std::optional<GlobalOverride>(std::move(*override));
}

}  // namespace vantrell::core
