#pragma once

// The record of the running desktop session, `gui-session.json`: the
// desktop program's process id and a nonce unique to the run (a version-4
// UUID in its 36-character form). Written compact, `pid` first.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "client-core/codec/json.hpp"

namespace vantrell::core::gui_session {

struct Record {
  std::uint32_t pid = 0;
  std::string nonce;

  friend bool operator==(const Record&, const Record&) = default;
};

}  // namespace vantrell::core::gui_session

namespace vantrell::core::codec {

template <>
struct RecordDescription<gui_session::Record> {
  static constexpr std::string_view name = "Record";
  static constexpr auto fields = std::make_tuple(field<&gui_session::Record::pid>("pid"),
                                                 field<&gui_session::Record::nonce>("nonce"));
};

}  // namespace vantrell::core::codec
