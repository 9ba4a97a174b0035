#pragma once

// Small records, enumerations and unions that exercise every rule of the
// record codec in the codec tests.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "client-core/codec/json.hpp"

namespace codec_test {

using vantrell::core::IpAddress;
using vantrell::core::JsonValue;
using vantrell::core::NonZeroU32;
using vantrell::core::RawJson;

struct IdRecord {
  std::string id;
  std::optional<std::string> note;
  friend bool operator==(const IdRecord&, const IdRecord&) = default;
};

// Named "Settings" so the expecting text reads "struct Settings".
struct SettingsLike {
  std::uint16_t port = 0;
};

struct Three {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  friend bool operator==(const Three&, const Three&) = default;
};

struct Numbers {
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::uint64_t usize = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  NonZeroU32 nonzero;
  double f64 = 0;
  friend bool operator==(const Numbers&, const Numbers&) = default;
};

enum class Letters { a, b, c };
enum class Pair { a, b };
enum class Shade { dark, light };

struct Rules {
  std::string name;                     // required
  std::optional<std::uint32_t> limit;   // optional, always written
  std::uint32_t count = 0;              // defaulted (zero)
  std::string label;                    // defaulted ("none"), omitted when empty
  std::vector<std::string> tags;        // defaulted, omitted when empty
  bool flag = false;                    // defaulted, omitted when false
  Shade shade = Shade::dark;            // defaulted
  friend bool operator==(const Rules&, const Rules&) = default;
};

struct Strict {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

struct NoFields {};

// Defaulted as a whole.
struct Whole {
  std::uint16_t port = 0;
  std::string name;
  bool on = false;
  friend bool operator==(const Whole&, const Whole&) = default;
};

struct Kinds {
  std::filesystem::path path;
  IpAddress address;
  std::pair<std::string, std::uint32_t> pair;
  std::array<bool, 5> five{};
  std::map<std::string, std::uint32_t, std::less<>> map;
  std::shared_ptr<const Three> shared;
  JsonValue any;
  RawJson raw;
};

struct Layout {
  std::uint32_t a = 0;
  std::vector<std::uint32_t> b;
  std::map<std::string, std::uint32_t, std::less<>> c;
  friend bool operator==(const Layout&, const Layout&) = default;
};

// --- unions ---

struct TextValue {
  std::string value;
  friend bool operator==(const TextValue&, const TextValue&) = default;
};
struct NumberValue {
  std::uint32_t value = 0;
  friend bool operator==(const NumberValue&, const NumberValue&) = default;
};
struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
};
struct Point {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
// Externally tagged: "none", {"Text": "x"}, {"Number": 5}, {"Point": {...}}.
using Item = std::variant<Nothing, TextValue, NumberValue, Point>;

struct Add {
  std::string rule;
  std::uint32_t at = 0;
  friend bool operator==(const Add&, const Add&) = default;
};
struct Remove {
  std::string id;
  friend bool operator==(const Remove&, const Remove&) = default;
};
struct Clear {
  friend bool operator==(const Clear&, const Clear&) = default;
};
// Internally tagged on "action".
using Change = std::variant<Add, Remove, Clear>;

struct Apply {
  Change change;
  bool now = false;
  friend bool operator==(const Apply&, const Apply&) = default;
};
struct Delay {
  std::string group;
  std::uint32_t timeout = 0;
  friend bool operator==(const Delay&, const Delay&) = default;
};
struct Close {
  std::string id;
  friend bool operator==(const Close&, const Close&) = default;
};
struct Status {
  friend bool operator==(const Status&, const Status&) = default;
};
// Internally tagged on "command"; `Apply` nests another internally tagged union.
using Command = std::variant<Status, Delay, Close, Apply>;

struct Holder {
  std::uint32_t n = 0;
  Command command;
};

struct OpenIt {
  friend bool operator==(const OpenIt&, const OpenIt&) = default;
};
struct Poll {
  std::string value;
  friend bool operator==(const Poll&, const Poll&) = default;
};
struct WriteIt {
  std::string text;
  bool apply = false;
  friend bool operator==(const WriteIt&, const WriteIt&) = default;
};
// Adjacently tagged: {"action": spelling, "data": content}.
using Action = std::variant<OpenIt, Poll, WriteIt>;

struct PortNumber {
  std::uint16_t value = 0;
  friend bool operator==(const PortNumber&, const PortNumber&) = default;
};
struct PortRange {
  std::uint16_t from = 0;
  std::uint16_t to = 0;
  friend bool operator==(const PortRange&, const PortRange&) = default;
};
// Untagged: 80, or {"from": 1, "to": 2}.
using PortEntry = std::variant<PortNumber, PortRange>;

}  // namespace codec_test

namespace vantrell::core::codec {

using namespace codec_test;

template <>
struct RecordDescription<IdRecord> {
  static constexpr std::string_view name = "IdRecord";
  static constexpr auto fields =
      std::make_tuple(field<&IdRecord::id>("id"), field<&IdRecord::note>("note"));
};

template <>
struct RecordDescription<SettingsLike> {
  static constexpr std::string_view name = "Settings";
  static constexpr auto fields = std::make_tuple(field<&SettingsLike::port>("port"));
};

template <>
struct RecordDescription<Three> {
  static constexpr std::string_view name = "Three";
  static constexpr auto fields =
      std::make_tuple(field<&Three::a>("a"), field<&Three::b>("b"), field<&Three::c>("c"));
};

template <>
struct RecordDescription<Numbers> {
  static constexpr std::string_view name = "Numbers";
  static constexpr auto fields = std::make_tuple(
      field<&Numbers::u8>("u8").defaulted(), field<&Numbers::u16>("u16").defaulted(),
      field<&Numbers::u32>("u32").defaulted(), field<&Numbers::u64>("u64").defaulted(),
      field<&Numbers::usize, CountKind>("usize").defaulted(),
      field<&Numbers::i32>("i32").defaulted(), field<&Numbers::i64>("i64").defaulted(),
      field<&Numbers::nonzero>("nonzero").defaulted(), field<&Numbers::f64>("f64").defaulted());
};

template <>
struct EnumDescription<Letters> {
  static constexpr std::string_view name = "Letters";
  static constexpr std::array<std::string_view, 3> spellings{"a", "b", "c"};
};
template <>
struct EnumDescription<Pair> {
  static constexpr std::string_view name = "Pair";
  static constexpr std::array<std::string_view, 2> spellings{"a", "b"};
};
template <>
struct EnumDescription<Shade> {
  static constexpr std::string_view name = "Shade";
  static constexpr std::array<std::string_view, 2> spellings{"dark", "light"};
};

template <>
struct RecordDescription<Rules> {
  static constexpr std::string_view name = "Rules";
  static constexpr auto fields = std::make_tuple(
      field<&Rules::name>("name"), field<&Rules::limit>("limit"),
      field<&Rules::count>("count").defaulted(),
      field<&Rules::label>("label")
          .defaulted([] { return std::string("none"); })
          .omit_when(is_empty<std::string>),
      field<&Rules::tags>("tags").defaulted().omit_when(is_empty<std::vector<std::string>>),
      field<&Rules::flag>("flag").defaulted().omit_when(is_false),
      field<&Rules::shade>("shade").defaulted());
};

template <>
struct RecordDescription<Strict> {
  static constexpr std::string_view name = "Strict";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::make_tuple(field<&Strict::a>("a"), field<&Strict::b>("b"));
};

template <>
struct RecordDescription<NoFields> {
  static constexpr std::string_view name = "NoFields";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::tuple<>();
};

template <>
struct RecordDescription<Whole> {
  static constexpr std::string_view name = "Whole";
  static Whole default_record() { return Whole{8080, "default", true}; }
  static constexpr auto fields = std::make_tuple(
      field<&Whole::port>("port"), field<&Whole::name>("name"), field<&Whole::on>("on"));
};

template <>
struct RecordDescription<Kinds> {
  static constexpr std::string_view name = "Kinds";
  static constexpr auto fields = std::make_tuple(
      field<&Kinds::path>("path").defaulted(), field<&Kinds::address>("address").defaulted(),
      field<&Kinds::pair>("pair").defaulted(), field<&Kinds::five>("five").defaulted(),
      field<&Kinds::map>("map").defaulted(), field<&Kinds::shared>("shared").defaulted(),
      field<&Kinds::any>("any").defaulted(), field<&Kinds::raw>("raw").defaulted());
};

template <>
struct RecordDescription<Layout> {
  static constexpr std::string_view name = "Layout";
  static constexpr auto fields = std::make_tuple(
      field<&Layout::a>("a"), field<&Layout::b>("b"), field<&Layout::c>("c"));
};

template <>
struct RecordDescription<Point> {
  static constexpr std::string_view name = "Item::Point";
  static constexpr auto fields = std::make_tuple(field<&Point::x>("x"), field<&Point::y>("y"));
};

template <>
struct UnionDescription<Item> {
  static constexpr std::string_view name = "Item";
  static constexpr UnionForm form = UnionForm::external;
  static constexpr auto variants = std::make_tuple(
      unit_variant<Nothing>("none", "Nothing"),
      newtype_variant<TextValue, &TextValue::value>("Text"),
      newtype_variant<NumberValue, &NumberValue::value>("Number"),
      struct_variant<Point>("Point"));
};

template <>
struct RecordDescription<Add> {
  static constexpr std::string_view name = "Change::Add";
  static constexpr auto fields = std::make_tuple(field<&Add::rule>("rule"), field<&Add::at>("at"));
};
template <>
struct RecordDescription<Remove> {
  static constexpr std::string_view name = "Change::Remove";
  static constexpr auto fields = std::make_tuple(field<&Remove::id>("id"));
};
template <>
struct UnionDescription<Change> {
  static constexpr std::string_view name = "Change";
  static constexpr UnionForm form = UnionForm::internal;
  static constexpr std::string_view tag = "action";
  static constexpr auto variants = std::make_tuple(
      struct_variant<Add>("add"), struct_variant<Remove>("remove"),
      unit_variant<Clear>("clear", "Clear"));
};

template <>
struct RecordDescription<Apply> {
  static constexpr std::string_view name = "Command::Apply";
  static constexpr auto fields =
      std::make_tuple(field<&Apply::change>("change"), field<&Apply::now>("now"));
};
template <>
struct RecordDescription<Delay> {
  static constexpr std::string_view name = "Command::Delay";
  static constexpr auto fields =
      std::make_tuple(field<&Delay::group>("group"), field<&Delay::timeout>("timeout"));
};
template <>
struct RecordDescription<Close> {
  static constexpr std::string_view name = "Command::Close";
  static constexpr auto fields = std::make_tuple(field<&Close::id>("id"));
};
template <>
struct UnionDescription<Command> {
  static constexpr std::string_view name = "Command";
  static constexpr UnionForm form = UnionForm::internal;
  static constexpr std::string_view tag = "command";
  static constexpr auto variants = std::make_tuple(
      unit_variant<Status>("status", "Status"), struct_variant<Delay>("delay"),
      struct_variant<Close>("close"), struct_variant<Apply>("apply"));
};

template <>
struct RecordDescription<Holder> {
  static constexpr std::string_view name = "Holder";
  static constexpr auto fields =
      std::make_tuple(field<&Holder::n>("n"), field<&Holder::command>("command"));
};

template <>
struct RecordDescription<WriteIt> {
  static constexpr std::string_view name = "Action::WriteIt";
  static constexpr auto fields =
      std::make_tuple(field<&WriteIt::text>("text"), field<&WriteIt::apply>("apply"));
};
template <>
struct UnionDescription<Action> {
  static constexpr std::string_view name = "Action";
  static constexpr UnionForm form = UnionForm::adjacent;
  static constexpr std::string_view tag = "action";
  static constexpr std::string_view content = "data";
  static constexpr auto variants = std::make_tuple(
      unit_variant<OpenIt>("open", "OpenIt"), newtype_variant<Poll, &Poll::value>("poll"),
      struct_variant<WriteIt>("write"));
};

template <>
struct RecordDescription<PortRange> {
  static constexpr std::string_view name = "PortEntry::Range";
  static constexpr auto fields =
      std::make_tuple(field<&PortRange::from>("from"), field<&PortRange::to>("to"));
};
template <>
struct UnionDescription<PortEntry> {
  static constexpr std::string_view name = "PortEntry";
  static constexpr UnionForm form = UnionForm::untagged;
  static constexpr auto variants = std::make_tuple(
      newtype_variant<PortNumber, &PortNumber::value>("number"),
      struct_variant<PortRange>("range"));
};

}  // namespace vantrell::core::codec

// --- helpers shared by the codec tests ---

namespace codec_test {

// "ok", or the error text of reading `input` as T from JSON text.
template <class T>
std::string read_text(std::string_view input) {
  auto r = vantrell::core::decode_json<T>(input);
  return r ? "ok" : r.error().text();
}

// The same, reading from a JsonValue parsed from `input` first.
template <class T>
std::string read_value(std::string_view input) {
  auto v = vantrell::core::parse_json_value(input);
  if (!v) return "parse: " + v.error().text();
  auto r = vantrell::core::decode_json_value<T>(std::move(*v));
  return r ? "ok" : r.error().text();
}

template <class T>
std::string compact(const T& v) {
  auto r = vantrell::core::encode_json(v);
  return r ? *r : "error: " + r.error().text();
}

// One input read by one reader, with the exact result expected.
struct ReadCase {
  std::string name;
  std::string input;
  std::string (*read)(std::string_view);
  std::string expected;
};

inline std::string case_name(const testing::TestParamInfo<ReadCase>& info) {
  return info.param.name;
}

}  // namespace codec_test
