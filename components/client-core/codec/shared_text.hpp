#pragma once

// An immutable text whose storage copies share. Replies that repeat the same
// texts many times (the names in the proxy groups of a large subscription)
// decode each distinct text once while an InternScope is open on the
// decoding thread.

#include <compare>
#include <memory>
#include <string>
#include <string_view>

namespace vantrell::core {

class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string_view text);  // NOLINT: texts convert implicitly
  SharedText(const char* text) : SharedText(std::string_view(text)) {}
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}

  std::string_view view() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  bool empty() const { return view().empty(); }
  std::size_t size() const { return view().size(); }
  // True when both share one storage (used to check interning).
  bool same_storage(const SharedText& other) const { return text_ == other.text_; }

  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) {
    return a.view() <=> b;
  }

 private:
  friend SharedText intern_text(std::string_view text);
  std::shared_ptr<const std::string> text_;
};

// While an InternScope lives, `intern_text` on this thread returns one shared
// storage per distinct text; the table is released when the scope ends.
// Scopes nest; the outermost one owns the table.
class InternScope {
 public:
  InternScope();
  ~InternScope();
  InternScope(const InternScope&) = delete;
  InternScope& operator=(const InternScope&) = delete;

 private:
  bool owner_;
};

// `text` as a SharedText, shared with an equal text already stored in this
// thread's open scope (or a new storage when no scope is open).
SharedText intern_text(std::string_view text);

}  // namespace vantrell::core
