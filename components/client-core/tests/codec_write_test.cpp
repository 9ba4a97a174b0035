// The writer forms of the record codec and the value kinds.

#include <gtest/gtest.h>

#include <string>

#include "codec_test_records.hpp"

namespace codec_write_cases {

using namespace codec_test;
using vantrell::core::decode_json;
using vantrell::core::decode_json_value;
using vantrell::core::encode_json;
using vantrell::core::encode_json_pretty;
using vantrell::core::parse_json_value;
using vantrell::core::to_json_value;

template <class T>
std::string pretty(const T& v) {
  auto r = encode_json_pretty(v);
  return r ? *r : "error: " + r.error().text();
}

TEST(Writers, PrettyFormPutsEachMemberOnItsOwnLine) {
  Layout v{1, {1, 2}, {}};
  EXPECT_EQ(pretty(v), "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": {}\n}");
  EXPECT_EQ(compact(v), R"({"a":1,"b":[1,2],"c":{}})");
  Layout empty{};
  EXPECT_EQ(pretty(empty), "{\n  \"a\": 0,\n  \"b\": [],\n  \"c\": {}\n}");
}

TEST(Writers, PrettyNestsObjectsInArrays) {
  auto v = parse_json_value(R"({"x":[{"y":1},{}],"z":{"w":[]}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(pretty(*v),
            "{\n  \"x\": [\n    {\n      \"y\": 1\n    },\n    {}\n  ],\n  \"z\": {\n    \"w\": "
            "[]\n  }\n}");
}

TEST(Writers, InMemoryValueSortsKeysButDirectWritingKeepsDeclarationOrder) {
  Rules r{"n", 5, 0, "label", {"t"}, true, Shade::light};
  EXPECT_EQ(
      compact(r),
      R"({"name":"n","limit":5,"count":0,"label":"label","tags":["t"],"flag":true,"shade":"light"})");
  auto value = to_json_value(r);
  ASSERT_TRUE(value);
  EXPECT_EQ(
      compact(*value),
      R"({"count":0,"flag":true,"label":"label","limit":5,"name":"n","shade":"light","tags":["t"]})");
}

TEST(Writers, OmittedFieldsLeaveNoTraceAndUnsetOptionalsAreNull) {
  Rules r{"n", std::nullopt, 0, "", {}, false, Shade::dark};
  EXPECT_EQ(compact(r), R"({"name":"n","limit":null,"count":0,"shade":"dark"})");
}

TEST(Writers, MissingFieldsTakeTheirDefaults) {
  auto r = decode_json<Rules>(R"({"name":"n"})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (Rules{"n", std::nullopt, 0, "none", {}, false, Shade::dark}));
}

TEST(Writers, StringEscapes) {
  IdRecord r{"a\"b\\c\n\t\x1f\x7f/é\b\f\r", std::nullopt};
  EXPECT_EQ(compact(r), "{\"id\":\"a\\\"b\\\\c\\n\\t\\u001f\x7f/é\\b\\f\\r\",\"note\":null}");
  auto back = decode_json<IdRecord>(compact(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, r.id);
}

TEST(Writers, FloatsStayFloats) {
  struct Case {
    double value;
    const char* text;
  };
  for (auto c : {Case{1.0, "1.0"}, Case{0.1, "0.1"}, Case{-2.5, "-2.5"}, Case{1e300, "1e+300"}}) {
    auto text = compact(vantrell::core::JsonValue(c.value));
    EXPECT_EQ(text, c.text);
    auto back = parse_json_value(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->is_float());
    EXPECT_EQ(back->as_float(), c.value);
  }
}

TEST(Writers, PathThatIsNotUtf8CannotBeWritten) {
  Kinds k;
  k.path = std::filesystem::path(std::string("/tmp/\xff"));
  EXPECT_EQ(compact(k), "error: path contains invalid UTF-8 characters");
  EXPECT_EQ(pretty(k), "error: path contains invalid UTF-8 characters");
  EXPECT_FALSE(to_json_value(k));
}

TEST(WholeDefault, MissingFieldsComeFromTheRecordDefault) {
  auto r = decode_json<Whole>(R"({"name":"given"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Whole{8080, "given", true}));
  auto empty_object = decode_json<Whole>("{}");
  auto empty_array = decode_json<Whole>("[]");
  ASSERT_TRUE(empty_object && empty_array);
  EXPECT_EQ(*empty_object, (Whole{8080, "default", true}));
  EXPECT_EQ(*empty_array, *empty_object);
  auto prefix = decode_json<Whole>("[1]");
  ASSERT_TRUE(prefix);
  EXPECT_EQ(*prefix, (Whole{1, "default", true}));
  EXPECT_EQ(decode_json<Whole>("[1,\"a\",false,4]").error().text(),
            "trailing characters at line 1 column 14");
}

TEST(Kinds, ReadAndWriteEachKind) {
  const char* text =
      R"({"path":"/a/b","address":"::1","pair":["x",2],"five":[true,false,true,false,true],)"
      R"("map":{"b":2,"a":1,"b":3},"shared":[1,2,3],"any":{"z":[1,-2,3.5,null,"s"],"a":{}},)"
      R"("raw": { "kept" : [1, 2] } })";
  auto k = decode_json<Kinds>(text);
  ASSERT_TRUE(k) << k.error().text();
  EXPECT_EQ(k->path, "/a/b");
  EXPECT_TRUE(k->address.v6);
  EXPECT_EQ(k->pair, (std::pair<std::string, std::uint32_t>{"x", 2}));
  EXPECT_EQ(k->five, (std::array<bool, 5>{true, false, true, false, true}));
  EXPECT_EQ(k->map.size(), 2u);
  EXPECT_EQ(k->map.at("b"), 3u);  // a repeated map key keeps the later value
  ASSERT_TRUE(k->shared);
  EXPECT_EQ(*k->shared, (Three{1, 2, 3}));
  EXPECT_EQ(k->raw.text, R"({ "kept" : [1, 2] })");
  EXPECT_EQ(
      compact(*k),
      R"({"path":"/a/b","address":"::1","pair":["x",2],"five":[true,false,true,false,true],)"
      R"("map":{"a":1,"b":3},"shared":{"a":1,"b":2,"c":3},"any":{"a":{},"z":[1,-2,3.5,null,"s"]},)"
      R"("raw":{ "kept" : [1, 2] }})");
}

TEST(Kinds, LengthAndAddressErrors) {
  struct Case {
    const char* input;
    const char* expected;
  };
  for (auto c : {
           Case{R"({"pair":["x"]})",
                "invalid length 1, expected a tuple of size 2 at line 1 column 13"},
           Case{R"({"pair":["x",1,2]})", "trailing characters at line 1 column 16"},
           Case{R"({"five":[true]})",
                "invalid length 1, expected an array of length 5 at line 1 column 14"},
           Case{R"({"address":"1.2.3"})", "invalid IP address syntax at line 1 column 19"},
           Case{R"({"address":"01.2.3.4"})", "invalid IP address syntax at line 1 column 22"},
           Case{R"({"address":"1.1.1.1\u0000junk"})",
                "invalid IP address syntax at line 1 column 31"},
           Case{R"({"path":1})",
                "invalid type: integer `1`, expected path string at line 1 column 10"},
           Case{R"({"map":[]})", "invalid type: sequence, expected a map at line 1 column 8"},
           Case{R"({"shared":null})",
                "invalid type: null, expected struct Three at line 1 column 15"},
       }) {
    auto r = decode_json<Kinds>(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().text(), c.expected) << c.input;
  }
}

TEST(JsonValues, NumbersKeepTheirFormAndLaterKeysWin) {
  auto v =
      parse_json_value(R"({"a":1,"b":-1,"c":1.5,"d":-0,"e":18446744073709551616,"f":-0.0,"a":2})");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->find("a")->is_unsigned());
  EXPECT_EQ(v->find("a")->as_unsigned(), 2u);
  EXPECT_TRUE(v->find("b")->is_signed());
  EXPECT_TRUE(v->find("c")->is_float());
  // "-0" has neither fraction nor exponent: an integer.
  EXPECT_TRUE(v->find("d")->is_unsigned());
  EXPECT_EQ(v->find("d")->as_unsigned(), 0u);
  EXPECT_TRUE(v->find("e")->is_float());
  EXPECT_TRUE(v->find("f")->is_float());
  EXPECT_TRUE(std::signbit(v->find("f")->as_float()));
  EXPECT_EQ(compact(*v), R"({"a":2,"b":-1,"c":1.5,"d":0,"e":18446744073709551616.0,"f":-0.0})");
}

TEST(JsonValues, ValuePathConsumesAndConverts) {
  auto v = parse_json_value(R"({"id":"x","note":"n","extra":[1]})");
  ASSERT_TRUE(v);
  auto r = decode_json_value<IdRecord>(std::move(*v));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (IdRecord{"x", "n"}));
  auto n = parse_json_value(R"({"f64":3,"i64":-4,"u8":255})");
  ASSERT_TRUE(n);
  auto numbers = decode_json_value<Numbers>(std::move(*n));
  ASSERT_TRUE(numbers);
  EXPECT_EQ(numbers->f64, 3.0);
  EXPECT_EQ(numbers->i64, -4);
  EXPECT_EQ(numbers->u8, 255);
}

}  // namespace codec_write_cases
