#pragma once

// The control protocol's frames and the rules around its two messages. One
// connection carries one request frame and one reply frame: a 4-byte
// big-endian length, then that many bytes of compact UTF-8 JSON.
//
// A request is read only when its declared length is at most 8 MiB and must
// carry protocol 3 and the endpoint's token; the server answers nothing at
// all to one that does not (no error frame exists). A failed command is an
// ordinary reply with `error` set; its text never shows the controller
// secret.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client-core/control/protocol.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::runtime {

inline constexpr std::size_t CONTROL_COMMAND_LIMIT = 8 * 1024 * 1024;
inline constexpr std::size_t CONTROL_REPLY_LIMIT = 32 * 1024 * 1024;

inline constexpr std::string_view kReplyTooLarge = "结果超过 32 MiB，请缩小查询范围";
inline constexpr std::string_view kCommandTooLarge = "命令超过 8 MiB 限制";
inline constexpr std::string_view kBackgroundReplyTooLarge = "后台响应超过 32 MiB 限制";

// What a command answers on success: a plain JSON value, a Poll, a rule
// document or its summary.
using DispatchResult = core::control::ReplyResult;

// The 4-byte big-endian length of a frame.
std::array<unsigned char, 4> frame_length(std::uint32_t length);
std::uint32_t read_frame_length(const std::array<unsigned char, 4>& bytes);

// The request of one frame body; none when the body is not compact UTF-8
// JSON of a Request.
std::optional<core::control::Request> decode_request(std::string_view body);

// Protocol 3 and the endpoint's token, compared over every byte so that the
// time taken does not tell how much of a wrong token was right.
bool authorize_request(const core::control::Request& request,
                       const core::control::Endpoint& endpoint);

// The reply of a failed command: its kind recognised (a rollback outcome or
// a syntax location as `yaml_error`; for the YAML document commands an apply
// failure or an I/O error as `yaml_details`), its whole chain as text with
// every occurrence of `secret` masked.
core::control::OutgoingReply failed_command_reply(const core::Error& error, std::string_view secret,
                                                  bool with_yaml_details);

// The reply's compact text; over 32 MiB it is replaced by the fixed error
// reply. None when the reply cannot be encoded.
std::optional<std::string> encode_reply(const core::control::OutgoingReply& reply);

// Whether a successful result asks the background to end: an object whose
// member "shutdown" is true.
bool result_requests_shutdown(const DispatchResult& result);

}  // namespace vantrell::runtime
