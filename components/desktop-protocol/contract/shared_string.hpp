#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "desktop-protocol/codec/wire.hpp"

namespace vantrell::protocol {

// An immutable UTF-8 text behind a reference-counted handle. Copying copies the
// handle, never the bytes, so a snapshot of the presentation record costs one
// count increment per text. Every empty text shares one process-wide value.
//
// The text is assumed to be valid UTF-8: the presentation code only builds it
// from valid texts and the decoder refuses anything else.
class SharedString {
 public:
  // The shared empty text.
  SharedString();
  SharedString(std::string_view text);
  SharedString(const char* text) : SharedString(std::string_view(text)) {}
  SharedString(std::string&& text);

  std::string_view view() const { return *text_; }
  const std::string& str() const { return *text_; }
  std::size_t size() const { return text_->size(); }
  bool empty() const { return text_->empty(); }

  // Same handle (the bytes are then equal too).
  bool same_handle(const SharedString& other) const { return text_ == other.text_; }

  // Handles first, then length and bytes.
  friend bool operator==(const SharedString& a, const SharedString& b) {
    return a.text_ == b.text_ || *a.text_ == *b.text_;
  }
  friend bool operator==(const SharedString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SharedString& a, const char* b) { return a.view() == b; }

 private:
  std::shared_ptr<const std::string> text_;
};

// On the wire a text: byte length, then the UTF-8 bytes. Decoding checks the
// bytes and shares the one empty value for an empty text.
void put(Encoder& e, const SharedString& value);
bool get(Decoder& d, SharedString& out);

}  // namespace vantrell::protocol
