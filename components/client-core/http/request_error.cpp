#include "client-core/http/request_error.hpp"

#include <string>
#include <system_error>

#include "client-core/http/http_client.hpp"

namespace vantrell::core {

bool is_timeout_error(const Error& error) {
  for (const Error* e = &error; e; e = e->cause()) {
    if (const auto* f = e->payload<http::HttpFailure>();
        f && f->kind == http::HttpFailureKind::timeout)
      return true;
    if (const auto* code = e->payload<std::error_code>(); code && *code == std::errc::timed_out)
      return true;
  }
  return false;
}

Error request_error_text(const Error& error, std::string_view label) {
  std::string_view kind;
  if (is_timeout_error(error)) {
    kind = "连接超时";
  } else {
    std::string text;
    for (const Error* e = &error; e; e = e->cause())
      text += e->message();
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    auto has = [&](std::string_view word) { return text.find(word) != std::string::npos; };
    if (has("certificate") || has("cert verify")) {
      kind = "证书校验失败，请检查系统时间或代理证书";
    } else if (has("dns") || has("lookup address")) {
      kind = "域名解析失败";
    } else if (has("tunnel") || has("proxy")) {
      kind = "代理连接失败";
    } else {
      kind = "网络连接失败";
    }
  }
  return error.context(std::string(label) + std::string(kind));
}

}  // namespace vantrell::core
