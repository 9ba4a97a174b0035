#include "client-core/codec/text_reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "client-core/codec/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrell::core::codec {

namespace {

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void push_code_point(std::string& out, std::uint32_t cp) {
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

// Bytes that end the fast scan of a string: the quote, the backslash and the
// control characters.
struct StopTable {
  bool stop[256] = {};
  constexpr StopTable() {
    for (int c = 0; c < 0x20; ++c)
      stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StopTable kStop;

// The first position from `i` on that holds a stop byte, or `len`; sets
// `high` when a byte of 0x80 or above was passed. Sixteen bytes at a time
// where the processor has SSE2 (every x86-64 does).
std::size_t skip_plain(const unsigned char* data, std::size_t i, std::size_t len, bool& high) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  while (len - i >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // x <= 0x1F exactly when min(x, 0x1F) == x, unsigned.
    __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(x, last_control), x));
    auto stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
    auto tops = static_cast<unsigned>(_mm_movemask_epi8(x));
    if (stops) {
      int n = std::countr_zero(stops);
      high |= (tops & ((1u << n) - 1)) != 0;
      return i + static_cast<std::size_t>(n);
    }
    high |= tops != 0;
    i += 16;
  }
#endif
  while (i < len && !kStop.stop[data[i]]) {
    high |= data[i] >= 0x80;
    ++i;
  }
  return i;
}

}  // namespace

CodecError TextReader::position_error(std::string message, std::size_t index) const {
  // The line is 1 plus the line feeds before the start of the current line;
  // the column counts the bytes since the last line feed. Bytes a streaming
  // read has already let go count through the two running totals.
  std::size_t line_start = dropped_line_start_;
  std::size_t window_line_start = 0;
  for (std::size_t i = index; i > 0; --i) {
    if (data_[i - 1] == '\n') {
      window_line_start = i;
      line_start = base_ + i;
      break;
    }
  }
  std::size_t line = 1 + dropped_line_feeds_;
  for (std::size_t i = 0; i < window_line_start; ++i)
    line += data_[i] == '\n';
  return CodecError{std::move(message), line, base_ + index - line_start};
}

bool TextReader::refill() {
  if (!source_ || source_ended_) return false;
  if (in_place_) {
    std::size_t now = source_->wait_beyond(len_);
    if (now == len_) {
      source_ended_ = true;
      return false;
    }
    len_ = now;
    return true;
  }
  constexpr std::size_t kPiece = 64 * 1024;
  // Let go of what has been read, except a marked token; move the kept tail
  // to the front only when that frees at least half the window.
  std::size_t keep_from = mark_ == kNoMark ? index_ : std::min(index_, mark_ - base_);
  if (keep_from > 0 && keep_from * 2 >= len_) {
    const unsigned char* begin = buffer_.data();
    const unsigned char* end = begin + keep_from;
    for (const unsigned char* p = begin;
         (p = static_cast<const unsigned char*>(std::memchr(p, '\n', end - p)));) {
      ++dropped_line_feeds_;
      ++p;
      dropped_line_start_ = base_ + static_cast<std::size_t>(p - begin);
    }
    std::memmove(buffer_.data(), buffer_.data() + keep_from, len_ - keep_from);
    len_ -= keep_from;
    base_ += keep_from;
    index_ -= keep_from;
  }
  // The window grows only for a token longer than it; its bytes past `len_`
  // are never cleared, only written by the source.
  if (buffer_.size() - len_ < kPiece) buffer_.resize(std::max(buffer_.size() * 2, len_ + kPiece));
  data_ = buffer_.data();
  std::size_t got =
      source_->read(reinterpret_cast<char*>(buffer_.data() + len_), buffer_.size() - len_);
  len_ += got;
  if (got == 0) source_ended_ = true;
  return got > 0;
}

TextReader::Mark::Mark(TextReader& r, std::size_t back)
    : reader(r), saved(r.mark_), start_abs(r.base_ + r.index_ - back) {
  if (reader.mark_ == kNoMark || start_abs < reader.mark_) reader.mark_ = start_abs;
}

std::size_t TextReader::Mark::start() const {
  return start_abs - reader.base_;
}

CodecError TextReader::error(std::string message) const {
  return position_error(std::move(message), index_);
}

CodecError TextReader::peek_error(std::string message) const {
  return position_error(std::move(message), std::min(len_, index_ + 1));
}

CodecError TextReader::after_value_error(std::string message) {
  // A streaming read may have to fetch the following byte first. A failure
  // of the source then leaves the count at what has arrived: the caller
  // reports that failure instead.
  try {
    peek();
  } catch (CodecError&) {
  }
  return peek_error(std::move(message));
}

void TextReader::fix_position(CodecError& e) {
  if (e.line == 0 && !e.input_failure) {
    CodecError positioned = after_value_error(std::move(e.message));
    e = std::move(positioned);
  }
}

void TextReader::enter() {
  if (--remaining_depth_ == 0) throw peek_error("recursion limit exceeded");
}

int TextReader::skip_whitespace() {
  for (;;) {
    while (index_ < len_) {
      unsigned char c = data_[index_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++index_;
      } else {
        return c;
      }
    }
    if (!refill()) return -1;
  }
}

void TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    int c = next_char();
    if (c < 0) throw error("EOF while parsing a value");
    if (c != static_cast<unsigned char>(expected)) throw error("expected ident");
  }
}

bool TextReader::parse_bool_ident() {
  bool value = peek() == 't';
  eat_char();
  parse_ident(value ? "rue" : "alse");
  return value;
}

void TextReader::parse_object_colon() {
  int c = parse_whitespace();
  if (c == ':') {
    eat_char();
    return;
  }
  if (c < 0) throw peek_error("EOF while parsing an object");
  throw peek_error("expected `:`");
}

bool TextReader::has_next_element(bool& first) {
  int peek = parse_whitespace();
  if (peek == ']') return false;
  if (peek < 0) throw peek_error("EOF while parsing a list");
  if (peek == ',' && !first) {
    eat_char();
    peek = parse_whitespace();
  } else if (first) {
    first = false;
  } else {
    throw peek_error("expected `,` or `]`");
  }
  if (peek == ']') throw peek_error("trailing comma");
  if (peek < 0) throw peek_error("EOF while parsing a value");
  return true;
}

bool TextReader::has_next_key(bool& first) {
  int peek = parse_whitespace();
  if (peek == '}') return false;
  if (peek < 0) throw peek_error("EOF while parsing an object");
  if (peek == ',' && !first) {
    eat_char();
    peek = parse_whitespace();
  } else if (first) {
    first = false;
  } else {
    throw peek_error("expected `,` or `}`");
  }
  if (peek == '"') return true;
  if (peek == '}') throw peek_error("trailing comma");
  if (peek < 0) throw peek_error("EOF while parsing a value");
  throw peek_error("key must be a string");
}

void TextReader::end_seq() {
  int peek = parse_whitespace();
  if (peek == ']') {
    eat_char();
    return;
  }
  if (peek == ',') {
    eat_char();
    if (parse_whitespace() == ']') throw peek_error("trailing comma");
    throw peek_error("trailing characters");
  }
  if (peek < 0) throw peek_error("EOF while parsing a list");
  throw peek_error("trailing characters");
}

void TextReader::end_map() {
  int peek = parse_whitespace();
  if (peek == '}') {
    eat_char();
    return;
  }
  if (peek == ',') throw peek_error("trailing comma");
  if (peek < 0) throw peek_error("EOF while parsing an object");
  throw peek_error("trailing characters");
}

void TextReader::end() {
  if (parse_whitespace() >= 0) throw peek_error("trailing characters");
}

// --- numbers ---------------------------------------------------------------

Number TextReader::parse_integer(bool positive) {
  // The sign has been consumed already; a mark set there is still in memory.
  Mark mark(*this, positive ? 0 : 1);
  std::size_t start = mark.start_abs;
  int c = next_char();
  if (c < 0) throw error("EOF while parsing a value");
  if (c == '0') {
    if (is_digit(peek_or_null())) throw peek_error("invalid number");
    return parse_number(positive, 0, start);
  }
  if (c >= '1' && c <= '9') {
    std::uint64_t significand = static_cast<std::uint64_t>(c - '0');
    for (;;) {
      int p = peek_or_null();
      if (!is_digit(p)) return parse_number(positive, significand, start);
      auto digit = static_cast<std::uint64_t>(p - '0');
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        return parse_long_integer(start);
      }
      eat_char();
      significand = significand * 10 + digit;
    }
  }
  throw error("invalid number");
}

Number TextReader::parse_number(bool positive, std::uint64_t significand, std::size_t start) {
  int p = peek_or_null();
  if (p == '.') return parse_decimal(start);
  if (p == 'e' || p == 'E') return parse_exponent(start);
  Number n;
  if (positive) {
    n.kind = Number::Kind::unsigned_integer;
    n.u = significand;
  } else if (significand == 0) {
    // "-0" has neither fraction nor exponent: the integer zero.
    n.kind = Number::Kind::unsigned_integer;
    n.u = 0;
  } else if (significand > (std::uint64_t{1} << 63)) {
    // Below the signed range.
    return finish_float(start);
  } else {
    n.kind = Number::Kind::signed_integer;
    n.i = static_cast<std::int64_t>(~significand + 1);
  }
  return n;
}

Number TextReader::parse_long_integer(std::size_t start) {
  while (is_digit(peek_or_null()))
    eat_char();
  int p = peek_or_null();
  if (p == '.') return parse_decimal(start);
  if (p == 'e' || p == 'E') return parse_exponent(start);
  return finish_float(start);
}

Number TextReader::parse_decimal(std::size_t start) {
  eat_char();  // '.'
  bool any_digit = false;
  while (is_digit(peek_or_null())) {
    eat_char();
    any_digit = true;
  }
  if (!any_digit) {
    if (peek() < 0) throw peek_error("EOF while parsing a value");
    throw peek_error("invalid number");
  }
  int p = peek_or_null();
  if (p == 'e' || p == 'E') return parse_exponent(start);
  return finish_float(start);
}

Number TextReader::parse_exponent(std::size_t start) {
  eat_char();  // 'e'
  int p = peek_or_null();
  if (p == '+' || p == '-') eat_char();
  int c = next_char();
  if (c < 0) throw error("EOF while parsing a value");
  if (!is_digit(c)) throw error("invalid number");
  while (is_digit(peek_or_null()))
    eat_char();
  return finish_float(start);
}

Number TextReader::finish_float(std::size_t start_abs) {
  const char* first = reinterpret_cast<const char*>(data_ + (start_abs - base_));
  const char* last = reinterpret_cast<const char*>(data_ + index_);
  Number n;
  n.kind = Number::Kind::floating;
  auto [ptr, ec] = std::from_chars(first, last, n.f, std::chars_format::general);
  if (ec != std::errc::result_out_of_range && !std::isinf(n.f)) return n;

  // Out of range is an overflow (an error) or an underflow (zero): the decimal
  // magnitude of the first significant digit tells which.
  bool negative = *first == '-';
  const char* p = first + (negative ? 1 : 0);
  long long integer_digits = 0;
  long long first_significant = -1;
  long long digit_index = 0;
  bool after_point = false;
  for (; p < last && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      after_point = true;
      continue;
    }
    if (!after_point) ++integer_digits;
    if (first_significant < 0 && *p != '0') first_significant = digit_index;
    ++digit_index;
  }
  long long exponent = 0;
  if (p < last) {
    ++p;
    bool exponent_negative = false;
    if (*p == '+' || *p == '-') exponent_negative = *p++ == '-';
    for (; p < last; ++p) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (first_significant >= 0 && integer_digits - 1 - first_significant + exponent > 0) {
    throw after_value_error("number out of range");
  }
  n.f = negative ? -0.0 : 0.0;
  return n;
}

// --- strings ---------------------------------------------------------------

std::uint16_t TextReader::decode_hex_escape() {
  while (len_ - index_ < 4 && refill()) {
  }
  if (len_ - index_ < 4) {
    index_ = len_;
    throw error("EOF while parsing a string");
  }
  int value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    int h = hex_value(data_[index_ + i]);
    if (h < 0) valid = false;
    value = value * 16 + (h < 0 ? 0 : h);
  }
  index_ += 4;
  if (!valid) throw error("invalid escape");
  return static_cast<std::uint16_t>(value);
}

void TextReader::parse_escape(std::string& out) {
  int c = next_char();
  if (c < 0) throw error("EOF while parsing a string");
  switch (c) {
    case '"':
      out += '"';
      return;
    case '\\':
      out += '\\';
      return;
    case '/':
      out += '/';
      return;
    case 'b':
      out += '\b';
      return;
    case 'f':
      out += '\f';
      return;
    case 'n':
      out += '\n';
      return;
    case 'r':
      out += '\r';
      return;
    case 't':
      out += '\t';
      return;
    case 'u':
      break;
    default:
      throw error("invalid escape");
  }
  std::uint16_t n = decode_hex_escape();
  if (n >= 0xDC00 && n <= 0xDFFF) throw error("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    push_code_point(out, n);
    return;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  if (peek() < 0) throw peek_error("EOF while parsing a string");
  if (peek() != '\\') {
    eat_char();
    throw error("unexpected end of hex escape");
  }
  eat_char();
  if (peek() < 0) throw peek_error("EOF while parsing a string");
  if (peek() != 'u') {
    eat_char();
    throw error("unexpected end of hex escape");
  }
  eat_char();
  std::uint16_t n2 = decode_hex_escape();
  if (n2 < 0xDC00 || n2 > 0xDFFF) throw error("lone leading surrogate in hex escape");
  std::uint32_t cp = (((static_cast<std::uint32_t>(n) - 0xD800) << 10) |
                      (static_cast<std::uint32_t>(n2) - 0xDC00)) +
                     0x10000;
  push_code_point(out, cp);
}

std::string_view TextReader::parse_str() {
  Mark mark(*this);
  std::size_t run_start = mark.start_abs;  // absolute start of the unescaped run
  bool scratch_used = false;
  bool high_bytes = false;
  for (;;) {
    index_ = skip_plain(data_, index_, len_, high_bytes);
    if (index_ == len_) {
      if (refill()) continue;
      throw error("EOF while parsing a string");
    }
    const char* run = reinterpret_cast<const char*>(data_ + (run_start - base_));
    std::size_t run_length = base_ + index_ - run_start;
    unsigned char c = data_[index_];
    if (c == '"') {
      std::string_view result;
      if (!scratch_used) {
        result = std::string_view(run, run_length);
      } else {
        scratch_.append(run, run_length);
        result = scratch_;
      }
      ++index_;
      if (high_bytes && !is_valid_utf8(result))
        throw after_value_error("invalid unicode code point");
      return result;
    }
    if (c == '\\') {
      if (!scratch_used) {
        scratch_.clear();
        scratch_used = true;
      }
      scratch_.append(run, run_length);
      ++index_;
      std::size_t before = scratch_.size();
      parse_escape(scratch_);
      for (std::size_t i = before; i < scratch_.size(); ++i)
        high_bytes |= static_cast<unsigned char>(scratch_[i]) >= 0x80;
      run_start = base_ + index_;
      continue;
    }
    ++index_;
    throw error("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

void TextReader::ignore_escape() {
  int c = next_char();
  if (c < 0) throw error("EOF while parsing a string");
  switch (c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return;
    case 'u':
      decode_hex_escape();
      return;
    default:
      throw error("invalid escape");
  }
}

void TextReader::ignore_str() {
  // Kept in memory so that its bytes can be checked as UTF-8 at the end, as a
  // string that is read is. Escapes are ASCII and change nothing there.
  Mark mark(*this);
  bool high_bytes = false;
  for (;;) {
    index_ = skip_plain(data_, index_, len_, high_bytes);
    if (index_ == len_) {
      if (refill()) continue;
      throw error("EOF while parsing a string");
    }
    unsigned char c = data_[index_++];
    if (c == '"') {
      std::size_t start = mark.start();
      std::string_view content(reinterpret_cast<const char*>(data_ + start), index_ - 1 - start);
      if (high_bytes && !is_valid_utf8(content))
        throw after_value_error("invalid unicode code point");
      return;
    }
    if (c == '\\') {
      ignore_escape();
      continue;
    }
    throw error("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

void TextReader::ignore_integer() {
  int c = next_char();
  if (c < 0) throw error("EOF while parsing a value");
  if (c == '0') {
    if (is_digit(peek_or_null())) throw peek_error("invalid number");
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek_or_null()))
      eat_char();
  } else {
    throw error("invalid number");
  }
  int p = peek_or_null();
  if (p == '.') {
    ignore_decimal();
  } else if (p == 'e' || p == 'E') {
    ignore_exponent();
  }
}

void TextReader::ignore_decimal() {
  eat_char();
  bool any_digit = false;
  while (is_digit(peek_or_null())) {
    eat_char();
    any_digit = true;
  }
  if (!any_digit) throw peek_error("invalid number");
  int p = peek_or_null();
  if (p == 'e' || p == 'E') ignore_exponent();
}

void TextReader::ignore_exponent() {
  eat_char();
  int p = peek_or_null();
  if (p == '+' || p == '-') eat_char();
  int c = next_char();
  if (c < 0) throw error("EOF while parsing a value");
  if (!is_digit(c)) throw error("invalid number");
  while (is_digit(peek_or_null()))
    eat_char();
}

// Skips one value, checking its syntax, with an explicit stack instead of
// recursion so that no nesting limit applies to values nobody reads.
void TextReader::ignore_value() {
  std::vector<char> stack;
  int enclosing = 0;
  for (;;) {
    int peek = parse_whitespace();
    if (peek < 0) throw peek_error("EOF while parsing a value");
    int frame = 0;
    switch (peek) {
      case 'n':
        eat_char();
        parse_ident("ull");
        break;
      case 't':
        eat_char();
        parse_ident("rue");
        break;
      case 'f':
        eat_char();
        parse_ident("alse");
        break;
      case '-':
        eat_char();
        ignore_integer();
        break;
      case '"':
        eat_char();
        ignore_str();
        break;
      case '[':
      case '{':
        if (enclosing) stack.push_back(static_cast<char>(enclosing));
        enclosing = 0;
        eat_char();
        frame = peek;
        break;
      default:
        if (!is_digit(peek)) throw peek_error("expected value");
        ignore_integer();
    }
    bool accept_comma;
    if (frame) {
      accept_comma = false;
    } else if (enclosing) {
      frame = enclosing;
      enclosing = 0;
      accept_comma = true;
    } else if (!stack.empty()) {
      frame = stack.back();
      stack.pop_back();
      accept_comma = true;
    } else {
      return;
    }
    for (;;) {
      int c = parse_whitespace();
      if (c == ',' && accept_comma) {
        eat_char();
        int next = parse_whitespace();
        if ((next == ']' && frame == '[') || (next == '}' && frame == '{')) {
          throw peek_error("trailing comma");
        }
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        eat_char();
        if (stack.empty()) return;
        frame = stack.back();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (c < 0) {
        throw peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      }
      if (accept_comma) {
        throw peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      }
      break;
    }
    if (frame == '{') {
      int c = parse_whitespace();
      if (c == '"') {
        eat_char();
      } else if (c < 0) {
        throw peek_error("EOF while parsing an object");
      } else {
        throw peek_error("key must be a string");
      }
      ignore_str();
      c = parse_whitespace();
      if (c == ':') {
        eat_char();
      } else if (c < 0) {
        throw peek_error("EOF while parsing an object");
      } else {
        throw peek_error("expected `:`");
      }
    }
    enclosing = frame;
  }
}

std::string_view TextReader::deserialize_raw() {
  parse_whitespace();
  Mark mark(*this);
  ignore_value();
  std::size_t start = mark.start();
  // Outside strings only ASCII passes the syntax check, and the skipped
  // strings have had their UTF-8 checked: the text is valid UTF-8.
  return std::string_view(reinterpret_cast<const char*>(data_ + start), index_ - start);
}

CodecError TextReader::peek_invalid_type(std::string_view expecting) {
  CodecError err;
  switch (peek_or_null()) {
    case 'n':
      eat_char();
      parse_ident("ull");
      err = invalid_type(Unexpected::of(Unexpected::Kind::null), expecting);
      break;
    case 't':
    case 'f':
      err = invalid_type(Unexpected::of_bool(parse_bool_ident()), expecting);
      break;
    case '"':
      eat_char();
      err = invalid_type(Unexpected::of_string(parse_str()), expecting);
      break;
    case '[':
      err = invalid_type(Unexpected::of(Unexpected::Kind::sequence), expecting);
      break;
    case '{':
      err = invalid_type(Unexpected::of(Unexpected::Kind::map), expecting);
      break;
    default: {
      int first = peek_or_null();
      if (first != '-' && !is_digit(first)) return peek_error("expected value");
      if (first == '-') eat_char();
      err = invalid_type(parse_integer(first != '-').unexpected(), expecting);
    }
  }
  fix_position(err);
  return err;
}

bool TextMapAccess::next_key(std::string_view& key) {
  if (!de_.has_next_key(first_)) return false;
  de_.eat_char();
  try {
    key = de_.parse_str();
  } catch (CodecError& e) {
    de_.fix_position(e);
    throw;
  }
  return true;
}

void TextMapAccess::skip_value() {
  de_.parse_object_colon();
  de_.ignore_value();
}

}  // namespace vantrell::core::codec
