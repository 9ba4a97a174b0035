#include "desktop/application/typed_input.hpp"

#include "client-core/codec/utf8.hpp"
#include "client-core/text/unicode.hpp"
#include "desktop-protocol/actions/ui_action.hpp"
#include "desktop/application/host_loop.hpp"

namespace vantrell::desktop {

namespace {

// The length of the sequence a lead byte announces; 1 for a byte that
// starts none (it is then replaced).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string trimmed(std::string_view text) {
  return std::string(core::text::trim_white_space(text));
}

std::optional<std::uint64_t> read_number_text(std::string_view text, std::uint64_t max) {
  const auto value = protocol::parse_unsigned(core::text::trim_white_space(text));
  if (!value || *value > max) return std::nullopt;
  return value;
}

Task focus_element(std::string element) {
  auto focus = host_call<std::monostate>([element = std::move(element)](HostAccess& host) mutable {
    host.request_focus(std::move(element));
    return std::monostate{};
  });
  return Task::then<std::monostate>(std::move(focus), [](std::monostate) { return Task::none(); });
}

std::string lossy_text(std::string_view bytes) {
  if (core::codec::is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(bytes[at]));
    const std::string_view piece = bytes.substr(at, length);
    if (piece.size() == length && core::codec::is_valid_utf8(piece)) {
      text += piece;
      at += length;
    } else {
      text += "\xEF\xBF\xBD";
      ++at;
    }
  }
  return text;
}

}  // namespace vantrell::desktop
