#include "client-core/codec/shared_text.hpp"

#include <unordered_set>

namespace vantrell::core {

namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  std::size_t operator()(const std::shared_ptr<const std::string>& s) const {
    return std::hash<std::string_view>{}(*s);
  }
};

struct TextEqual {
  using is_transparent = void;
  static std::string_view view(std::string_view s) { return s; }
  static std::string_view view(const std::shared_ptr<const std::string>& s) { return *s; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return view(a) == view(b);
  }
};

using Table = std::unordered_set<std::shared_ptr<const std::string>, TextHash, TextEqual>;

thread_local Table* current_table = nullptr;

}  // namespace

SharedText::SharedText(std::string_view text) {
  if (!text.empty()) text_ = std::make_shared<const std::string>(text);
}

InternScope::InternScope() : owner_(current_table == nullptr) {
  if (owner_) current_table = new Table();
}

InternScope::~InternScope() {
  if (owner_) {
    delete current_table;
    current_table = nullptr;
  }
}

SharedText intern_text(std::string_view text) {
  if (!current_table || text.empty()) return SharedText(text);
  auto it = current_table->find(text);
  SharedText out;
  if (it != current_table->end()) {
    out.text_ = *it;
  } else {
    out.text_ = std::make_shared<const std::string>(text);
    current_table->insert(out.text_);
  }
  return out;
}

}  // namespace vantrell::core
