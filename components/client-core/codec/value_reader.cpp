#include "client-core/codec/value_reader.hpp"

namespace vantrell::core::codec {

Unexpected unexpected_of(const JsonValue& v) {
  switch (v.storage().index()) {
    case 0: return Unexpected::of(Unexpected::Kind::null);
    case 1: return Unexpected::of_bool(v.as_bool());
    case 2: return Unexpected::of_unsigned(v.as_unsigned());
    case 3: return Unexpected::of_signed(v.as_signed());
    case 4: return Unexpected::of_float(v.as_float());
    case 5: return Unexpected::of_string(v.as_string());
    case 6: return Unexpected::of(Unexpected::Kind::sequence);
    default: return Unexpected::of(Unexpected::Kind::map);
  }
}

}  // namespace vantrell::core::codec
