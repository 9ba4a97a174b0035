#pragma once

// The user-facing description of a failed request: the operation's label
// followed by the kind of failure, the client's error kept as the cause.

#include <string_view>

#include "client-core/error/error.hpp"

namespace vantrell::core {

// `error` with the message label + kind on top. The kind: "连接超时" when the
// error is a time-out (of the HTTP client, or a "timed out" system error);
// otherwise by the words in the texts of the error and its causes (ASCII
// letters compared without case), first match wins: "certificate" or "cert
// verify": "证书校验失败，请检查系统时间或代理证书"; "dns" or "lookup address":
// "域名解析失败"; "tunnel" or "proxy": "代理连接失败"; else "网络连接失败".
Error request_error_text(const Error& error, std::string_view label);

// Whether the chain holds a time-out of the HTTP client or a "timed out"
// system error.
bool is_timeout_error(const Error& error);

}  // namespace vantrell::core
