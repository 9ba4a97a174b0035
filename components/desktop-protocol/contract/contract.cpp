#include "desktop-protocol/contract/contract.hpp"

namespace vantrell::protocol {

namespace {

// The table is the record: its indices must run 0, 1, 2, ... without gaps.
constexpr bool indices_are_consecutive() {
  std::size_t expected = 0;
  bool ok = true;
#define VANTRELL_CONTRACT_FIELD(index, name, kind, default_value) \
  ok = ok && (index) == expected;                                 \
  ++expected;
#include "desktop-protocol/contract/contract_state.def"
#undef VANTRELL_CONTRACT_FIELD
  return ok && expected == kContractFieldCount;
}
static_assert(indices_are_consecutive(), "contract_state.def must list indices 0 to 189 in order");

}  // namespace

bool operator==(const ContractSnapshot& a, const ContractSnapshot& b) {
#define VANTRELL_CONTRACT_FIELD(index, name, kind, default_value) \
  if (!(a.name == b.name)) return false;
#include "desktop-protocol/contract/contract_state.def"
#undef VANTRELL_CONTRACT_FIELD
  return true;
}

ContractState new_contract_state() {
  return ContractState();
}

ContractSnapshot take_contract_snapshot(const ContractState& state) {
  const SharedBorrow borrow(state.borrow_);
  return state.fields_;
}

SharedModels new_shared_models() {
  return SharedModels{};
}

void set_contract_models(const SharedModels& models, ContractState& state) {
  state.set_proxy_groups(models.proxy_groups);
  state.set_profile_rows(models.profile_rows);
  state.set_connection_rows(models.connection_rows);
  state.set_rule_rows(models.rule_rows);
  state.set_log_rows(models.log_rows);
  state.set_detection_category_rows(models.detection_category_rows);
  state.set_detection_check_rows(models.detection_check_rows);
  state.set_claude_report_rows(models.claude_report_rows);
}

void clear_shared_models(const SharedModels& models) {
  set_model_rows(models.proxy_groups, {});
  set_model_rows(models.profile_rows, {});
  set_model_rows(models.connection_rows, {});
  set_model_rows(models.rule_rows, {});
  set_model_rows(models.log_rows, {});
  set_model_rows(models.detection_category_rows, {});
  set_model_rows(models.detection_check_rows, {});
  set_model_rows(models.claude_report_rows, {});
}

}  // namespace vantrell::protocol
