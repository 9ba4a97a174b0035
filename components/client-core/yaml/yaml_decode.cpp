#include "client-core/yaml/yaml_decode.hpp"

namespace vantrell::core::yaml {

codec::Unexpected unexpected_of(const YamlValue& v) {
  using codec::Unexpected;
  const auto& s = v.storage();
  switch (s.index()) {
    case 0:
      return Unexpected::of(Unexpected::Kind::null);
    case 1:
      return Unexpected::of_bool(std::get<bool>(s));
    case 2:
      return Unexpected::of_unsigned(std::get<std::uint64_t>(s));
    case 3:
      return Unexpected::of_signed(std::get<std::int64_t>(s));
    case 4:
      return Unexpected::of_float(std::get<double>(s));
    case 5:
      return Unexpected::of_string(v.as_string());
    case 6:
      return Unexpected::of(Unexpected::Kind::sequence);
    case 7:
      return Unexpected::of(Unexpected::Kind::map);
    default:
      return unexpected_of(v.as_tagged().value());
  }
}

EventView EventReader::take() {
  EventView e = state_.log.view(position_++);
  state_.last = e.start.get();
  if (state_.budget.replaying && (e.kind == YamlEventKind::scalar || is_collection_start(e.kind))) {
    try {
      count_replayed_node(state_.budget, e.start, e.value.size());
    } catch (ReadFailure& failure) {
      fail_here(std::move(failure.error.message), failure.error.mark);
    }
  }
  return e;
}

void EventReader::skip() {
  EventView e = take();
  if (!is_collection_start(e.kind)) return;
  std::size_t level = 1;
  while (level > 0) {
    e = take();
    if (is_collection_start(e.kind))
      ++level;
    else if (is_collection_end(e.kind))
      --level;
  }
}

std::string_view EventReader::read_key() {
  std::string_view key;
  positioned([&] {
    dispatch([&](EventReader&, const EventView& e) {
      if (e.kind != YamlEventKind::scalar) {
        codec::throw_invalid_type(codec::Unexpected::of(e.kind == YamlEventKind::sequence_start
                                                            ? codec::Unexpected::Kind::sequence
                                                            : codec::Unexpected::Kind::map),
                                  "a string key");
      }
      key = e.value;
    });
  });
  return key;
}

void EventReader::fix_position(CodecError& e) const {
  if (e.line != 0) return;
  state_.error_mark = state_.last;
  e.line = state_.last.line;
  e.column = state_.last.column;
}

void EventReader::fail_here(std::string message, const YamlMark& mark) const {
  state_.error_mark = mark;
  throw CodecError{std::move(message), mark.line, mark.column};
}

void EventReader::enter() {
  if (depth_ + 1 > kYamlMaxDepth) fail_here("recursion limit exceeded", state_.last);
  ++depth_;
}

YamlValue EventReader::resolve(const EventView& e) const {
  auto value = resolve_scalar(e.value, e.tag, e.style);
  if (!value) fail_here(std::move(value.error()), e.start.get());
  return std::move(*value);
}

void EventReader::reject_tagged(std::string_view expecting, const YamlValue& v) const {
  codec::throw_error(fmt::format("invalid type: tagged value {}, expected {}",
                                 short_tag(v.as_tagged().tag()), expecting));
}

void EventReader::deserialize_ignored_any() {
  positioned([&] { skip(); });
}

void EventReader::read_yaml_value(YamlValue& out) {
  positioned([&] {
    std::size_t position = position_;
    try {
      out = build_from_log(state_.log, position, depth_, state_.options, state_.budget);
    } catch (ReadFailure& failure) {
      fail_here(std::move(failure.error.message), failure.error.mark);
    }
    if (position > position_) state_.last = state_.log.view(position - 1).start.get();
    position_ = position;
  });
}

void EventReader::read_yaml_mapping(YamlMapping& out) {
  EventView first = peek();
  const YamlMark start = first.start.get();
  YamlValue value;
  read_yaml_value(value);
  if (YamlMapping* m = value.if_mapping()) {
    out = std::move(*m);
    return;
  }
  state_.last = start;
  positioned([&] {
    if (value.is_tagged()) reject_tagged("a mapping", value);
    codec::throw_invalid_type(unexpected_of(value), "a mapping");
  });
}

std::size_t EventSeqAccess::finish() {
  while (!ended_) {
    if (r_.peek().kind == YamlEventKind::sequence_end) {
      r_.take();
      ended_ = true;
    } else {
      ++count_;
      r_.skip();
    }
  }
  return count_;
}

std::size_t EventMapAccess::finish() {
  while (!ended_) {
    if (r_.peek().kind == YamlEventKind::mapping_end) {
      r_.take();
      ended_ = true;
    } else {
      ++count_;
      r_.skip();
      r_.skip();
    }
  }
  return count_;
}

YamlReadError decode_error(const DecodeState& state, CodecError&& e) {
  YamlReadError out(std::move(e.message));
  if (e.line != 0) {
    const YamlMark& m = state.error_mark;
    if (m.line == e.line && m.column == e.column)
      out.mark = m;
    else
      out.mark = {0, e.line, e.column};
  }
  return out;
}

}  // namespace vantrell::core::yaml
