#include "client-core/codec/shared_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace vantrell::core {

SharedText::Storage* SharedText::Storage::make(std::string_view text) {
  void* memory = ::operator new(sizeof(Storage) + text.size());
  auto* storage = new (memory) Storage{{1}, text.size()};
  std::memcpy(reinterpret_cast<char*>(storage + 1), text.data(), text.size());
  return storage;
}

void SharedText::release(Storage* s) {
  if (s && s->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    s->~Storage();
    ::operator delete(s);
  }
}

SharedText::SharedText(std::string_view text) {
  if (!text.empty()) storage_ = Storage::make(text);
}

// A bounded table of recently used texts: buckets of four slots, one cache
// line each, found by the text's hash, the most recently used first. A text
// not in its bucket goes to the front and pushes the least recently used one
// out. Texts that recur often (a proxy type, a test URL, the names that group
// lists repeat) stay and share one storage; the table never outgrows the
// caches, so a lookup costs the same at any input size and the decode stays
// linear. Each slot holds one count of its storage.
class InternTable {
 public:
  explicit InternTable(std::size_t expected_bytes) {
    // One bucket per few hundred bytes of a small input; the most for a large
    // or unknown one.
    std::size_t wanted = expected_bytes == 0 ? max_buckets : expected_bytes / 256;
    buckets_.resize(std::clamp<std::size_t>(std::bit_ceil(std::max<std::size_t>(wanted, 1)),
                                            min_buckets, max_buckets));
  }
  ~InternTable() {
    for (const Bucket& bucket : buckets_)
      for (const Slot& slot : bucket.slots)
        SharedText::release(slot.storage);
  }
  InternTable(const InternTable&) = delete;
  InternTable& operator=(const InternTable&) = delete;

  // The storage of `text` with one count for the caller.
  SharedText::Storage* find_or_add(std::string_view text) {
    std::uint64_t hash = std::hash<std::string_view>{}(text);
    Bucket& bucket = buckets_[hash & (buckets_.size() - 1)];
    for (std::size_t i = 0; i < ways; ++i) {
      Slot slot = bucket.slots[i];
      if (slot.hash == hash && slot.storage && slot.storage->size == text.size() &&
          std::memcmp(slot.storage->text(), text.data(), text.size()) == 0) {
        // To the front: what recurs stays, what came once leaves first.
        std::copy_backward(bucket.slots.begin(), bucket.slots.begin() + i,
                           bucket.slots.begin() + i + 1);
        bucket.slots[0] = slot;
        SharedText::retain(slot.storage);
        return slot.storage;
      }
    }
    SharedText::Storage* storage = SharedText::Storage::make(text);
    SharedText::release(bucket.slots[ways - 1].storage);
    std::copy_backward(bucket.slots.begin(), bucket.slots.end() - 1, bucket.slots.end());
    bucket.slots[0] = Slot{hash, storage};
    SharedText::retain(storage);
    return storage;
  }

 private:
  static constexpr std::size_t ways = 4;
  static constexpr std::size_t min_buckets = 16;
  static constexpr std::size_t max_buckets = 1024;  // 64 KiB of slots

  struct Slot {
    std::uint64_t hash = 0;
    SharedText::Storage* storage = nullptr;
  };
  struct alignas(64) Bucket {
    std::array<Slot, ways> slots;
  };

  std::vector<Bucket> buckets_;
};

namespace {
thread_local InternTable* current_table = nullptr;
}  // namespace

InternScope::InternScope(std::size_t expected_bytes) : owner_(current_table == nullptr) {
  if (owner_) current_table = new InternTable(expected_bytes);
}

InternScope::~InternScope() {
  if (owner_) {
    delete current_table;
    current_table = nullptr;
  }
}

SharedText intern_text(std::string_view text) {
  if (!current_table || text.empty()) return SharedText(text);
  SharedText out;
  out.storage_ = current_table->find_or_add(text);
  return out;
}

}  // namespace vantrell::core
