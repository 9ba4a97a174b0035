#pragma once

// The presentation record: everything the UI shows, computed by the desktop
// program and sent whole to the UI process. Its fields, their order, kinds and
// defaults are contract_state.def; everything below is generated from it.
//
// `ContractSnapshot` is the plain record (the form that travels inside `Init`
// and `SnapshotUpdate`, and the form the UI decodes into). `ContractState` is
// the desktop program's copy: one borrow-tracked cell around the same fields,
// with a getter and a setter per property. Texts are shared strings and lists
// are shared list models, so taking a snapshot copies handles, never bytes or
// rows.

#include <cstddef>
#include <cstdint>

#include "desktop-protocol/codec/wire.hpp"
#include "desktop-protocol/contract/borrow.hpp"
#include "desktop-protocol/contract/list_model.hpp"
#include "desktop-protocol/contract/rows.hpp"
#include "desktop-protocol/contract/shared_string.hpp"

namespace vantrell::protocol {

// The C++ type of each kind token of contract_state.def.
namespace contract_kind {
using flag = bool;
using int32 = std::int32_t;
using float32 = float;
using text = SharedString;
using text_list = ListModel<SharedString>;
using flag_list = ListModel<bool>;
using text_pair_list = ListModel<TextPair>;
using group_row_list = ListModel<GroupRow>;
using profile_row_list = ListModel<ProfileRow>;
using connection_row_list = ListModel<ConnectionRow>;
using rule_row_list = ListModel<RuleRow>;
using entry_row_list = ListModel<EntryRow>;
using check_row_list = ListModel<CheckRow>;
using overview_row_list = ListModel<OverviewRow>;
}  // namespace contract_kind

inline constexpr std::size_t kContractFieldCount = 190;

struct ContractSnapshot {
#define VANTRELL_CONTRACT_FIELD(index, name, kind, default_value) \
  contract_kind::kind name{default_value};
#include "desktop-protocol/contract/contract_state.def"
#undef VANTRELL_CONTRACT_FIELD

  template <class Self, class F>
  static bool visit_fields(Self& self, F&& f) {
    return
#define VANTRELL_CONTRACT_FIELD(index, name, kind, default_value) f(self.name)&&
#include "desktop-protocol/contract/contract_state.def"
#undef VANTRELL_CONTRACT_FIELD
        true;
  }

  // Field by field in declaration order: numbers and flags by value (a NaN
  // float is never equal), texts by bytes, lists by rows.
  friend bool operator==(const ContractSnapshot& a, const ContractSnapshot& b);
};

// Compare-before-set: whether a new property value differs from the current
// one. Numbers and flags by value (a NaN float always differs), texts by length
// and bytes, lists by model identity (an unchanged list keeps its model, see
// model_if_changed).
inline bool property_differs(bool current, bool next) {
  return current != next;
}
inline bool property_differs(std::int32_t current, std::int32_t next) {
  return current != next;
}
inline bool property_differs(float current, float next) {
  return !(current == next);
}
inline bool property_differs(const SharedString& current, const SharedString& next) {
  return !(current == next);
}
template <class Row>
bool property_differs(const ListModel<Row>& current, const ListModel<Row>& next) {
  return !current.same_model(next);
}

// The desktop program's presentation record. It belongs to the host loop's
// thread; every accessor borrows the cell for its own duration only, and a
// conflicting borrow stops the program. Per property: get_<name>, set_<name>,
// and update_<name>, which sets only when property_differs and says whether it
// did (so unchanged texts and models keep their handles from pass to pass).
class ContractState {
 public:
  // Every property at its default; every list a fresh empty model of its own.
  ContractState() = default;
  ContractState(const ContractState&) = delete;
  ContractState& operator=(const ContractState&) = delete;
  ContractState(ContractState&&) = default;
  ContractState& operator=(ContractState&&) = default;

#define VANTRELL_CONTRACT_FIELD(index, name, kind, default_value) \
  contract_kind::kind get_##name() const {                        \
    const SharedBorrow borrow(borrow_);                           \
    return fields_.name;                                          \
  }                                                               \
  void set_##name(contract_kind::kind value) {                    \
    const ExclusiveBorrow borrow(borrow_);                        \
    fields_.name = std::move(value);                              \
  }                                                               \
  bool update_##name(contract_kind::kind value) {                 \
    if (!property_differs(get_##name(), value)) return false;     \
    set_##name(std::move(value));                                 \
    return true;                                                  \
  }
#include "desktop-protocol/contract/contract_state.def"
#undef VANTRELL_CONTRACT_FIELD

  friend ContractSnapshot take_contract_snapshot(const ContractState& state);

 private:
  mutable BorrowFlag borrow_;
  ContractSnapshot fields_;
};

// A record holding the defaults.
ContractState new_contract_state();

// A plain copy of the record under one shared borrow: scalars copied, text
// and model handles shared (no text or row is copied).
ContractSnapshot take_contract_snapshot(const ContractState& state);

// The host's eight page lists, shared with the record after each UI launch.
struct SharedModels {
  ListModel<GroupRow> proxy_groups;             // slot 0, property 60
  ListModel<ProfileRow> profile_rows;           // slot 1, property 61
  ListModel<ConnectionRow> connection_rows;     // slot 2, property 62
  ListModel<RuleRow> rule_rows;                 // slot 3, property 65
  ListModel<EntryRow> log_rows;                 // slot 4, property 66
  ListModel<EntryRow> detection_category_rows;  // slot 5, property 70
  ListModel<CheckRow> detection_check_rows;     // slot 6, property 71
  ListModel<CheckRow> claude_report_rows;       // slot 7, property 72
};

// Eight new empty models.
SharedModels new_shared_models();

// Makes the record's eight page-list properties share the host's models,
// slots 0 to 7 in order.
void set_contract_models(const SharedModels& models, ContractState& state);

// Empties all eight models (without comparing), slots 0 to 7 in order.
void clear_shared_models(const SharedModels& models);

}  // namespace vantrell::protocol
