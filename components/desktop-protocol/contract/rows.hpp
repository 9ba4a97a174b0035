#pragma once

// The row records of the presentation record's lists. Each struct, its
// defaults (empty texts, 0, false, a fresh empty nested model), its equality
// and its wire form come from its field table in rows/<record>.def.

#include <cstdint>
#include <type_traits>

#include "desktop-protocol/codec/wire.hpp"
#include "desktop-protocol/contract/list_model.hpp"
#include "desktop-protocol/contract/shared_string.hpp"

namespace vantrell::protocol {

namespace row_kind {
using text = SharedString;
using flag = bool;
using int32 = std::int32_t;
}  // namespace row_kind

namespace detail {

// Row equality compares scalars first, then texts in declaration order, then
// nested rows and lists; the first difference ends it.
enum class EqualPass { scalars, texts, nested };

template <EqualPass Pass, class T>
bool field_equal(const T& a, const T& b) {
  constexpr bool kScalar = std::is_arithmetic_v<T>;
  constexpr bool kText = std::is_same_v<T, SharedString>;
  if constexpr (Pass == EqualPass::scalars) {
    if constexpr (kScalar) return a == b;
  } else if constexpr (Pass == EqualPass::texts) {
    if constexpr (kText) return a == b;
  } else {
    if constexpr (!kScalar && !kText) return a == b;
  }
  return true;
}

}  // namespace detail

#define VANTRELL_ROW_TYPE NodeRow
#define VANTRELL_ROW_DEF "desktop-protocol/contract/rows/node_row.def"
#include "desktop-protocol/contract/row_struct.inc"

namespace row_kind {
using node_row = NodeRow;
}  // namespace row_kind

#define VANTRELL_ROW_TYPE NodePair
#define VANTRELL_ROW_DEF "desktop-protocol/contract/rows/node_pair.def"
#include "desktop-protocol/contract/row_struct.inc"

namespace row_kind {
using node_pair_list = ListModel<NodePair>;
}  // namespace row_kind

#define VANTRELL_ROW_TYPE TextPair
#define VANTRELL_ROW_DEF "desktop-protocol/contract/rows/text_pair.def"
#include "desktop-protocol/contract/row_struct.inc"

#define VANTRELL_ROW_TYPE GroupRow
#define VANTRELL_ROW_DEF "desktop-protocol/contract/rows/group_row.def"
#include "desktop-protocol/contract/row_struct.inc"

#define VANTRELL_ROW_TYPE ProfileRow
#define VANTRELL_ROW_DEF "desktop-protocol/contract/rows/profile_row.def"
#include "desktop-protocol/contract/row_struct.inc"

#define VANTRELL_ROW_TYPE ConnectionRow
#define VANTRELL_ROW_DEF "desktop-protocol/contract/rows/connection_row.def"
#include "desktop-protocol/contract/row_struct.inc"

#define VANTRELL_ROW_TYPE RuleRow
#define VANTRELL_ROW_DEF "desktop-protocol/contract/rows/rule_row.def"
#include "desktop-protocol/contract/row_struct.inc"

#define VANTRELL_ROW_TYPE EntryRow
#define VANTRELL_ROW_DEF "desktop-protocol/contract/rows/entry_row.def"
#include "desktop-protocol/contract/row_struct.inc"

#define VANTRELL_ROW_TYPE CheckRow
#define VANTRELL_ROW_DEF "desktop-protocol/contract/rows/check_row.def"
#include "desktop-protocol/contract/row_struct.inc"

#define VANTRELL_ROW_TYPE OverviewRow
#define VANTRELL_ROW_DEF "desktop-protocol/contract/rows/overview_row.def"
#include "desktop-protocol/contract/row_struct.inc"

}  // namespace vantrell::protocol
