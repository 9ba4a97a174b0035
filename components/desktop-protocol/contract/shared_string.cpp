#include "desktop-protocol/contract/shared_string.hpp"

#include <utility>

namespace vantrell::protocol {

namespace {

const std::shared_ptr<const std::string>& empty_text() {
  static const auto* const empty =
      new std::shared_ptr<const std::string>(std::make_shared<const std::string>());
  return *empty;
}

}  // namespace

SharedString::SharedString() : text_(empty_text()) {}

SharedString::SharedString(std::string_view text)
    : text_(text.empty() ? empty_text() : std::make_shared<const std::string>(text)) {}

SharedString::SharedString(std::string&& text)
    : text_(text.empty() ? empty_text() : std::make_shared<const std::string>(std::move(text))) {}

void put(Encoder& e, const SharedString& value) {
  e.varint(value.size());
  e.raw(value.view().data(), value.size());
}

bool get(Decoder& d, SharedString& out) {
  std::uint64_t size = 0;
  const std::uint8_t* p = nullptr;
  if (!get_count(d, size) || !d.take(size, p)) return false;
  if (!valid_utf8(p, size)) return d.fail(ProtocolErrorKind::bad_utf8);
  out = SharedString(std::string_view(reinterpret_cast<const char*>(p), size));
  return true;
}

}  // namespace vantrell::protocol
