#pragma once

// An immutable text whose storage copies share. Replies that repeat the same
// texts many times (the proxy type and test URL of every node, the names in
// the proxy groups of a large subscription) store a recurring text once
// while an InternScope is open on the decoding thread.

#include <atomic>
#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vantrell::core {

class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string_view text);  // NOLINT: texts convert implicitly
  SharedText(const char* text) : SharedText(std::string_view(text)) {}
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
  SharedText(const SharedText& other) noexcept : storage_(other.storage_) { retain(storage_); }
  SharedText(SharedText&& other) noexcept : storage_(std::exchange(other.storage_, nullptr)) {}
  SharedText& operator=(const SharedText& other) noexcept {
    retain(other.storage_);
    release(std::exchange(storage_, other.storage_));
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    if (this != &other) release(std::exchange(storage_, std::exchange(other.storage_, nullptr)));
    return *this;
  }
  ~SharedText() { release(storage_); }

  std::string_view view() const {
    return storage_ ? std::string_view(storage_->text(), storage_->size) : std::string_view();
  }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  bool empty() const { return storage_ == nullptr; }
  std::size_t size() const { return storage_ ? storage_->size : 0; }
  // True when both share one storage (used to check interning).
  bool same_storage(const SharedText& other) const { return storage_ == other.storage_; }

  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) {
    return a.view() <=> b;
  }

  // One allocation per distinct text: the count of its holders, its length
  // and its bytes right behind.
  struct Storage {
    std::atomic<std::size_t> holders;
    std::size_t size;
    const char* text() const { return reinterpret_cast<const char*>(this + 1); }
    static Storage* make(std::string_view text);
  };

 private:
  friend class InternTable;
  friend SharedText intern_text(std::string_view text);
  static void retain(Storage* s) {
    if (s) s->holders.fetch_add(1, std::memory_order_relaxed);
  }
  static void release(Storage* s);

  Storage* storage_ = nullptr;  // null for the empty text
};

// While an InternScope lives, `intern_text` on this thread shares the storage
// of a text with an equal one stored recently in the scope: the table keeps
// the texts used most recently (a few thousand), so a text that recurs
// throughout is stored once, and the table's cost per lookup does not grow
// with the input. The table is released when the scope ends. Scopes nest;
// the outermost one owns the table. `expected_bytes`, the size of the input
// about to be read when known, keeps the table small for small inputs.
class InternScope {
 public:
  explicit InternScope(std::size_t expected_bytes = 0);
  ~InternScope();
  InternScope(const InternScope&) = delete;
  InternScope& operator=(const InternScope&) = delete;

 private:
  bool owner_;
};

// `text` as a SharedText, shared with an equal text the table of this
// thread's open scope holds (or a new storage when no scope is open).
SharedText intern_text(std::string_view text);

}  // namespace vantrell::core
