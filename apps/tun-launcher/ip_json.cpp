#include "ip_json.hpp"

namespace vantrell::launcher {

namespace {

constexpr int kDepthLimit = 64;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  runtime::trust::Checked<JsonNode> document() {
    JsonNode node;
    if (!value(node, 0)) return failure();
    skip_space();
    if (at_ < text_.size()) {
      error_ = "trailing characters";
      return failure();
    }
    return node;
  }

 private:
  std::unexpected<runtime::trust::Failure> failure() const {
    return runtime::trust::refuse("invalid JSON at byte " + std::to_string(at_) + ": " + error_);
  }

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) {
      error_ = "expected value";
      return false;
    }
    at_ += word.size();
    return true;
  }

  bool value(JsonNode& node, int depth) {
    skip_space();
    if (at_ >= text_.size()) {
      error_ = "unexpected end of input";
      return false;
    }
    char c = text_[at_];
    if (c == '{' || c == '[') {
      if (depth >= kDepthLimit) {
        error_ = "nested too deeply";
        return false;
      }
      return c == '{' ? object(node, depth) : array(node, depth);
    }
    if (c == '"') {
      node.type = JsonNode::Type::string;
      return string(node.text);
    }
    if (c == 't' || c == 'f') {
      node.type = JsonNode::Type::boolean;
      return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') return literal("null");
    node.type = JsonNode::Type::number;
    return number();
  }

  bool number() {
    std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    auto digits = [&] {
      std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
        ++at_;
      return at_ - from;
    };
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (digits() == 0) {
      at_ = start;
      error_ = "expected value";
      return false;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) {
        error_ = "invalid number";
        return false;
      }
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) {
        error_ = "invalid number";
        return false;
      }
    }
    return true;
  }

  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool hex4(unsigned& out) {
    if (at_ + 4 > text_.size()) {
      error_ = "invalid escape";
      return false;
    }
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[at_++];
      unsigned d;
      if (c >= '0' && c <= '9')
        d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = static_cast<unsigned>(c - 'A' + 10);
      else {
        error_ = "invalid escape";
        return false;
      }
      out = out * 16 + d;
    }
    return true;
  }

  bool string(std::string& out) {
    ++at_;  // the opening quote
    for (;;) {
      if (at_ >= text_.size()) {
        error_ = "unterminated string";
        return false;
      }
      char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) {
        error_ = "control character in string";
        return false;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) {
        error_ = "unterminated string";
        return false;
      }
      char e = text_[at_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            unsigned low;
            if (text_.substr(at_, 2) != "\\u") {
              error_ = "lone surrogate";
              return false;
            }
            at_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
              error_ = "lone surrogate";
              return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            error_ = "lone surrogate";
            return false;
          }
          append_utf8(out, cp);
          break;
        }
        default:
          error_ = "invalid escape";
          return false;
      }
    }
  }

  bool array(JsonNode& node, int depth) {
    node.type = JsonNode::Type::array;
    ++at_;
    skip_space();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      JsonNode item;
      if (!value(item, depth + 1)) return false;
      node.items.push_back(std::move(item));
      skip_space();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return true;
      }
      error_ = "expected ',' or ']'";
      return false;
    }
  }

  bool object(JsonNode& node, int depth) {
    node.type = JsonNode::Type::object;
    ++at_;
    skip_space();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      skip_space();
      if (at_ >= text_.size() || text_[at_] != '"') {
        error_ = "expected a key";
        return false;
      }
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (at_ >= text_.size() || text_[at_] != ':') {
        error_ = "expected ':'";
        return false;
      }
      ++at_;
      JsonNode member;
      if (!value(member, depth + 1)) return false;
      node.members.emplace_back(std::move(key), std::move(member));
      skip_space();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return true;
      }
      error_ = "expected ',' or '}'";
      return false;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

const JsonNode* JsonNode::at(std::size_t index) const {
  if (type != Type::array || index >= items.size()) return nullptr;
  return &items[index];
}

const JsonNode* JsonNode::member(std::string_view key) const {
  if (type != Type::object) return nullptr;
  // The last of equal keys wins, as in most readers.
  const JsonNode* found = nullptr;
  for (const auto& [name, value] : members)
    if (name == key) found = &value;
  return found;
}

runtime::trust::Checked<JsonNode> parse_json(std::string_view text) {
  return Reader(text).document();
}

}  // namespace vantrell::launcher
