// Reading JSON text that arrives in pieces gives exactly what reading the
// whole text gives: the same values, and the same error texts and positions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "codec_test_records.hpp"

namespace codec_stream_cases {

using namespace codec_test;
using vantrell::core::CodecError;
using vantrell::core::decode_json;
using vantrell::core::decode_json_from;
using vantrell::core::JsonValue;

// Hands out `text` in pieces of the sizes `sizes` cycles through: copied
// into the reader's window, or (`in_place`) filled into one buffer of the
// whole text, a piece at each wait.
class PieceSource : public vantrell::core::codec::ByteSource {
 public:
  PieceSource(std::string text, std::vector<std::size_t> sizes, bool in_place = false)
      : text_(std::move(text)), sizes_(std::move(sizes)), in_place_(in_place) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    std::size_t n = std::min(capacity, wait_beyond(at_) - at_);
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return n;
  }
  const char* in_place() const override { return in_place_ ? text_.data() : nullptr; }
  std::size_t wait_beyond(std::size_t have) override {
    if (have < filled_) return filled_;
    filled_ = std::min(text_.size(), filled_ + sizes_[turn_++ % sizes_.size()]);
    return filled_;
  }

 private:
  std::string text_;
  std::vector<std::size_t> sizes_;
  bool in_place_;
  std::size_t filled_ = 0;  // what has "arrived"
  std::size_t at_ = 0;      // what read() handed out
  std::size_t turn_ = 0;
};

template <class T>
std::string whole(const std::string& text) {
  auto r = decode_json<T>(text);
  return r ? "ok " + compact(*r) : r.error().text();
}

template <class T>
std::string pieces(const std::string& text, std::vector<std::size_t> sizes, bool in_place = false) {
  PieceSource source(text, std::move(sizes), in_place);
  auto r = decode_json_from<T>(source);
  return r ? "ok " + compact(*r) : r.error().text();
}

const std::vector<std::string> kTexts = {
    "",
    "{}",
    R"({"id":"a","id":"a"})",
    "{\n  \"id\": 5\n}",
    "{\n  \"id\": \"x\",\n  \"note\": \"line\\nfeed \\u00e9\\ud83d\\ude00\"\n}\n  \n",
    R"({"id":"a","x":[1,{"y":[true,false,null,-1.5e3,"s\"q"]}],"note":"n"} x)",
    R"({"id":"a","x":[1,}})",
    "{\"id\":\"\xe4\xbd\xa0\xe5\xa5\xbd\",\"note\":null}",
    "{\"id\":\"\xe4\xbd\"}",
    "[\"a\",\"b\",\"c\"]",
    R"({"id":"\u12G4"})",
    // Positions that count the byte after a value, which may arrive later.
    R"({"id":null})",
    R"({"id":"a","id" : "b"})",
    "{\n}\n",
    R"({"id":"a","x":[1e400]})",
    R"({"id":"a","x":{"a":[1,]}})",
    "{\"id\":\"a\",\"x\":\"\xe4\xbd\"}",
    "[-0]",
};

TEST(StreamedText, MatchesTheWholeTextForEveryPieceSize) {
  for (const auto& text : kTexts) {
    std::string expected = whole<IdRecord>(text);
    for (auto sizes : std::vector<std::vector<std::size_t>>{{1}, {2}, {3, 1}, {7}, {64}}) {
      EXPECT_EQ(pieces<IdRecord>(text, sizes), expected) << text;
      EXPECT_EQ(pieces<IdRecord>(text, sizes, true), expected) << "in place: " << text;
    }
  }
}

// A token longer than the window the reader keeps, and line feeds that the
// window lets go before an error, read the same as from the whole text.
TEST(StreamedText, LongTokensAndManyLinesReadTheSame) {
  const std::vector<std::string> texts = {
      "{\"id\":\"" + std::string(300000, 'x') + "\",\"note\":\"n\"}",
      "{\"id\":\"" + std::string(200000, 'y') + "\\n\\u00e9" + std::string(100000, 'z') + "\"}",
      "{\"id\":\"a\",\"x\":[" + std::string(250000, '7') + "]}",
      "{\n" + std::string(200000, '\n') + "  \"id\": 5\n}",
      "{\"id\":\"a\",\"x\":\"" + std::string(150000, ' ') + "\xc3\"}",
  };
  for (const auto& text : texts) {
    std::string expected = whole<IdRecord>(text);
    for (auto sizes : std::vector<std::vector<std::size_t>>{{1000}, {16384}, {65536, 3}}) {
      EXPECT_EQ(pieces<IdRecord>(text, sizes), expected) << text.substr(0, 40);
      EXPECT_EQ(pieces<IdRecord>(text, sizes, true), expected) << "in place";
    }
  }
  EXPECT_EQ(whole<IdRecord>(texts[3]),
            "invalid type: integer `5`, expected a string at line 200003 column 0");
}

TEST(StreamedText, LargeRandomDocumentsReadTheSame) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::string text = "{\"proxies\":{";
    int count = 200 + static_cast<int>(random() % 200);
    for (int i = 0; i < count; ++i) {
      if (i) text += ",\n";
      text += "\"node-" + std::to_string(i) +
              " \xe9\xa6\x99\xe6\xb8\xaf\":{\"delay\":" + std::to_string(random() % 1000) +
              ",\"ratio\":" + std::to_string(i) + ".25" + ",\"tags\":[\"a\\\"b\",\"" +
              std::string(random() % 300, 'x') + "\"]}";
    }
    text += "}}";
    if (round % 2) text.insert(random() % text.size(), "#");  // a syntax error somewhere
    std::string expected;
    {
      auto r = vantrell::core::parse_json_value(text);
      expected = r ? compact(*r) : r.error().text();
    }
    PieceSource source(text, {1 + random() % 5000, 1 + random() % 17});
    auto r = decode_json_from<JsonValue>(source);
    EXPECT_EQ(r ? compact(*r) : r.error().text(), expected) << "round " << round;
  }
}

// A source that fails after some bytes.
class FailingSource : public vantrell::core::codec::ByteSource {
 public:
  std::size_t read(char* buffer, std::size_t) override {
    if (sent_) {
      CodecError e{"API 响应超过 32 MiB 限制"};
      e.input_failure = true;
      throw e;
    }
    sent_ = true;
    std::memcpy(buffer, "{\"id\":\"abc", 10);
    return 10;
  }

 private:
  bool sent_ = false;
};

TEST(StreamedText, AFailureOfTheSourceKeepsItsOwnText) {
  FailingSource source;
  auto r = decode_json_from<IdRecord>(source);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "API 响应超过 32 MiB 限制");
}

}  // namespace codec_stream_cases
