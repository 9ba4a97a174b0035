#pragma once

// The control endpoint record `control.json`: how a running background's
// control server is reached (port on 127.0.0.1 and the access token). The
// background that started last owns the record; it removes it when it stops,
// but only while the record still carries its own token.
//
// The record holds a secret: it is written only through write_file_atomic
// (mode 0600) and refused on reading unless it is a regular file of at most
// 4096 bytes, owned by the reading user and closed to group and others.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client-core/control/protocol.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::runtime {

inline constexpr std::size_t kEndpointMaxBytes = 4096;
inline constexpr char kEndpointFile[] = "control.json";

inline constexpr std::string_view kEndpointInvalid = "本机控制端点文件无效";
inline constexpr std::string_view kEndpointNotPrivate =
    "本机控制端点必须归当前用户所有且仅当前用户可读写";
inline constexpr std::string_view kEndpointTooLarge = "本机控制端点文件过大";
inline constexpr std::string_view kProtocolIncompatible =
    "本机控制协议不兼容，请升级客户端或退出旧版 GUI／vnl 后台后重试";

// <data directory>/control.json.
std::filesystem::path endpoint_path(const std::filesystem::path& data_dir);

// The recorded endpoint: none when there is no record; the refusal when the
// record cannot be relied on (not a regular file, a link, too large, not
// private, not an endpoint, another protocol, port 0, a token that is not 64
// hexadecimal digits). Never changes the file.
core::Result<std::optional<core::control::Endpoint>> read_endpoint(
    const std::filesystem::path& data_dir);

// Exactly 64 bytes, each a digit or a letter a-f or A-F.
bool is_control_token(std::string_view token);

// A fresh token: two random version-4 UUIDs from the cryptographic random
// source, 32 lower-case hexadecimal digits each, joined.
std::string new_control_token();

// Publishes the endpoint as control.json (compact JSON, mode 0600, replaced
// in one rename).
core::Result<void> write_endpoint(const std::filesystem::path& data_dir,
                                  const core::control::Endpoint& endpoint);

// Removes the record at `path` when it still carries `token`; leaves a
// record another background has written since, and ignores every failure.
void withdraw_endpoint(const std::filesystem::path& path, std::string_view token);

}  // namespace vantrell::runtime
