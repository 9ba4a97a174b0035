#pragma once

// The JSON text reader: a pull reader over bytes that hands what it finds to
// visitors, without building an intermediate tree. Errors carry the line and
// column of the byte where they were found.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/codec/codec_error.hpp"
#include "client-core/codec/visit.hpp"

namespace vantrell::core::codec {

class TextReader;

// Bytes of JSON text that arrive in pieces. `read` copies up to `capacity`
// bytes into `buffer` and returns how many; 0 means the end of the input. A
// failure is thrown as a CodecError with `input_failure` set.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
  // How many bytes the whole input is expected to hold; 0 when unknown.
  virtual std::size_t size_hint() const { return 0; }
  // A source that fills one buffer of the whole input in place while it is
  // read (from another thread): the buffer's start, which stays put while
  // the source lives. Null for a source that copies into the reader's buffer.
  virtual const char* in_place() const { return nullptr; }
  // For an in-place source: waits until more than `have` bytes are in place
  // and returns how many are; `have` at the end of the input. A failure is
  // thrown as `read` throws it.
  virtual std::size_t wait_beyond(std::size_t have) { return have; }
};

class TextSeqAccess {
 public:
  explicit TextSeqAccess(TextReader& de) : de_(de) {}
  // Calls `read(reader)` for the next element; false at the closing bracket.
  template <class F>
  bool next_element(F&& read);

 private:
  TextReader& de_;
  bool first_ = true;
};

class TextMapAccess {
 public:
  explicit TextMapAccess(TextReader& de) : de_(de) {}
  // Reads the next key; false at the closing brace. The key stays valid until
  // the value has been read.
  bool next_key(std::string_view& key);
  template <class F>
  void next_value(F&& read);
  void skip_value();

 private:
  TextReader& de_;
  bool first_ = true;
};

class TextReader {
 public:
  // Objects and arrays nest at most this deep.
  static constexpr int kMaxDepth = 128;

  explicit TextReader(std::string_view input)
      : data_(reinterpret_cast<const unsigned char*>(input.data())), len_(input.size()) {}
  // Reads from `source` as the text is consumed, keeping only the unread part
  // and the token being read in memory.
  explicit TextReader(ByteSource& source) : data_(nullptr), len_(0), source_(&source) {
    if (const char* whole = source.in_place()) {
      data_ = reinterpret_cast<const unsigned char*>(whole);
      in_place_ = true;
    }
  }

  template <class V>
  void deserialize_any(V& v);
  template <class V>
  void deserialize_bool(V& v);
  template <class V>
  void deserialize_number(V& v);
  template <class V>
  void deserialize_str(V& v);
  template <class V>
  void deserialize_identifier(V& v) {
    deserialize_str(v);
  }
  template <class V>
  void deserialize_unit(V& v);
  // Calls `none()` for null, else `some(reader)`.
  template <class None, class Some>
  void deserialize_option(None&& none, Some&& some);
  template <class V>
  void deserialize_seq(V& v);
  template <class V>
  void deserialize_map(V& v);
  template <class V>
  void deserialize_struct(V& v);
  template <class E>
  void deserialize_enum(E& e);
  void deserialize_ignored_any() { ignore_value(); }
  // The exact text of the next value.
  std::string_view deserialize_raw();

  // After the value: only whitespace may follow.
  void end();

  // Building blocks, public for the access types.
  // The next byte after any whitespace, not consumed; -1 at the end.
  int parse_whitespace() {
    if (index_ < len_ && data_[index_] > ' ') return data_[index_];
    return skip_whitespace();
  }
  int peek() { return index_ < len_ || refill() ? data_[index_] : -1; }
  void eat_char() { ++index_; }
  void parse_object_colon();
  bool has_next_element(bool& first);
  bool has_next_key(bool& first);
  std::string_view parse_str();  // after the opening quote
  void ignore_value();
  // At the current position: the bytes consumed so far.
  CodecError error(std::string message) const;
  // At the byte being looked at: the bytes consumed and that byte.
  CodecError peek_error(std::string message) const;
  // After a complete value: the bytes consumed and the byte that follows,
  // when there is one.
  CodecError after_value_error(std::string message);
  // Gives an error found without a position the position after the value
  // just read (or the byte just looked at, which counts the same).
  void fix_position(CodecError& e);

 private:
  struct TextVariantAccess;

  int skip_whitespace();
  int next_char() { return index_ < len_ || refill() ? data_[index_++] : -1; }
  int peek_or_null() { return index_ < len_ || refill() ? data_[index_] : 0; }
  // More bytes from the source; false at its end (or without a source).
  // Keeps the bytes from `mark_` on, so a token can span several pieces.
  bool refill();
  // Keeps the bytes from the current position on in memory while it lives,
  // so that a token read through several pieces stays one piece of text.
  struct Mark {
    TextReader& reader;
    std::size_t saved;
    // `back`: bytes already consumed that belong to the token (a sign).
    explicit Mark(TextReader& r, std::size_t back = 0);
    ~Mark() { reader.mark_ = saved; }
    // Where the marked token starts in the current window.
    std::size_t start() const;
    std::size_t start_abs;
  };

  CodecError position_error(std::string message, std::size_t index) const;
  void parse_ident(std::string_view rest);
  Number parse_integer(bool positive);
  Number parse_number(bool positive, std::uint64_t significand, std::size_t start);
  Number parse_long_integer(std::size_t start);
  Number parse_decimal(std::size_t start);
  Number parse_exponent(std::size_t start);
  Number finish_float(std::size_t start);
  void parse_escape(std::string& out);
  std::uint16_t decode_hex_escape();
  void ignore_str();
  void ignore_escape();
  void ignore_integer();
  void ignore_decimal();
  void ignore_exponent();
  CodecError peek_invalid_type(std::string_view expecting);
  void end_seq();
  void end_map();
  void enter();
  void leave() { ++remaining_depth_; }

  // Reads the value in front with `read(first byte)`; errors found without a
  // position get the position after what has been consumed.
  template <class F>
  void positioned(F&& read);
  bool parse_bool_ident();
  template <class Access, class Visit>
  void container_body(Visit&& visit, void (TextReader::*end_container)());
  template <class V>
  void visit_array_body(V& v);
  template <class V>
  void visit_object_body(V& v);

  static bool is_digit(int c) { return c >= '0' && c <= '9'; }

  static constexpr std::size_t kNoMark = static_cast<std::size_t>(-1);

  const unsigned char* data_;
  std::size_t len_;
  std::size_t index_ = 0;
  // Streaming: the window of the input held in `buffer_`, its offset in the
  // whole input, and the line feeds of the bytes already let go.
  ByteSource* source_ = nullptr;
  bool source_ended_ = false;
  // The source fills the whole input in place: the window is its start and
  // grows as the bytes arrive, nothing is copied or let go.
  bool in_place_ = false;
  std::vector<unsigned char> buffer_;  // the window is its first `len_` bytes
  std::size_t base_ = 0;
  std::size_t mark_ = kNoMark;  // absolute offset of the first byte to keep
  std::size_t dropped_line_feeds_ = 0;
  std::size_t dropped_line_start_ = 0;
  int remaining_depth_ = kMaxDepth;
  std::string scratch_;
};

// ---------------------------------------------------------------------------

template <class F>
bool TextSeqAccess::next_element(F&& read) {
  if (!de_.has_next_element(first_)) return false;
  read(de_);
  return true;
}

template <class F>
void TextMapAccess::next_value(F&& read) {
  de_.parse_object_colon();
  read(de_);
}

template <class Access, class Visit>
void TextReader::container_body(Visit&& visit, void (TextReader::*end_container)()) {
  enter();
  eat_char();
  Access access(*this);
  try {
    visit(access);
  } catch (CodecError& e) {
    leave();
    // Placed where the visitor stopped: after the value or key it read last,
    // or at the closing bracket it looked at.
    fix_position(e);
    throw;
  }
  leave();
  (this->*end_container)();
}

template <class V>
void TextReader::visit_array_body(V& v) {
  container_body<TextSeqAccess>([&](TextSeqAccess& seq) { visit_seq(v, seq); },
                                &TextReader::end_seq);
}

template <class V>
void TextReader::visit_object_body(V& v) {
  container_body<TextMapAccess>([&](TextMapAccess& map) { visit_map(v, map); },
                                &TextReader::end_map);
}

template <class F>
void TextReader::positioned(F&& read) {
  int peek = parse_whitespace();
  if (peek < 0) throw peek_error("EOF while parsing a value");
  try {
    read(peek);
  } catch (CodecError& e) {
    fix_position(e);
    throw;
  }
}

template <class V>
void TextReader::deserialize_any(V& v) {
  positioned([&](int peek) {
    switch (peek) {
      case 'n':
        eat_char();
        parse_ident("ull");
        visit_unit(v);
        break;
      case 't':
      case 'f':
        visit_bool(v, parse_bool_ident());
        break;
      case '-':
        eat_char();
        visit_number(v, parse_integer(false));
        break;
      case '"':
        eat_char();
        visit_str(v, parse_str());
        break;
      case '[':
        visit_array_body(v);
        break;
      case '{':
        visit_object_body(v);
        break;
      default:
        if (!is_digit(peek)) throw peek_error("expected value");
        visit_number(v, parse_integer(true));
    }
  });
}

template <class V>
void TextReader::deserialize_bool(V& v) {
  positioned([&](int peek) {
    if (peek != 't' && peek != 'f') throw peek_invalid_type(v.expecting());
    visit_bool(v, parse_bool_ident());
  });
}

template <class V>
void TextReader::deserialize_number(V& v) {
  positioned([&](int peek) {
    if (peek == '-') {
      eat_char();
      visit_number(v, parse_integer(false));
    } else if (peek >= '0' && peek <= '9') {
      visit_number(v, parse_integer(true));
    } else {
      throw peek_invalid_type(v.expecting());
    }
  });
}

template <class V>
void TextReader::deserialize_str(V& v) {
  positioned([&](int peek) {
    if (peek != '"') throw peek_invalid_type(v.expecting());
    eat_char();
    visit_str(v, parse_str());
  });
}

template <class V>
void TextReader::deserialize_unit(V& v) {
  positioned([&](int peek) {
    if (peek != 'n') throw peek_invalid_type(v.expecting());
    eat_char();
    parse_ident("ull");
    visit_unit(v);
  });
}

template <class None, class Some>
void TextReader::deserialize_option(None&& none, Some&& some) {
  if (parse_whitespace() == 'n') {
    eat_char();
    parse_ident("ull");
    none();
  } else {
    some(*this);
  }
}

template <class V>
void TextReader::deserialize_seq(V& v) {
  positioned([&](int peek) {
    if (peek != '[') throw peek_invalid_type(v.expecting());
    visit_array_body(v);
  });
}

template <class V>
void TextReader::deserialize_map(V& v) {
  positioned([&](int peek) {
    if (peek != '{') throw peek_invalid_type(v.expecting());
    visit_object_body(v);
  });
}

template <class V>
void TextReader::deserialize_struct(V& v) {
  positioned([&](int peek) {
    if (peek == '[')
      visit_array_body(v);
    else if (peek == '{')
      visit_object_body(v);
    else
      throw peek_invalid_type(v.expecting());
  });
}

// The content of a variant written as {"spelling": content}.
struct TextReader::TextVariantAccess {
  TextReader& de;
  void unit() {
    UnitVisitor v;
    de.deserialize_unit(v);
  }
  template <class F>
  void newtype(F&& read) {
    read(de);
  }
  template <class V>
  void struct_variant(V& v) {
    de.deserialize_struct(v);
  }
};

template <class E>
void TextReader::deserialize_enum(E& e) {
  int peek = parse_whitespace();
  if (peek < 0) throw peek_error("EOF while parsing a value");
  std::size_t index = 0;
  VariantIdentifierVisitor<E> identifier{e, index};
  if (peek == '{') {
    enter();
    eat_char();
    deserialize_identifier(identifier);
    parse_object_colon();
    TextVariantAccess access{*this};
    e.visit_variant(index, access);
    leave();
    int next = parse_whitespace();
    if (next == '}') {
      eat_char();
    } else if (next < 0) {
      throw error("EOF while parsing an object");
    } else {
      throw error("expected value");
    }
  } else if (peek == '"') {
    deserialize_identifier(identifier);
    UnitOnlyVariantAccess access;
    e.visit_variant(index, access);
  } else {
    throw peek_error("expected value");
  }
}

}  // namespace vantrell::core::codec
