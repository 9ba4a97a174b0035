#pragma once

// The presentation pass over an application state the test builds: the
// record shares the host's page lists as after a UI launch, the clock stands
// still unless the test moves it, and `pass` returns the snapshot the host
// would encode.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <type_traits>
#include <vector>

#include "desktop-protocol/contract/contract.hpp"
#include "desktop/application/application.hpp"
#include "desktop/presentation/presentation.hpp"

namespace vantrell::desktop::test {

inline std::vector<std::string> texts(const protocol::ListModel<protocol::SharedString>& list) {
  std::vector<std::string> out;
  for (const protocol::SharedString& text : list.read().rows())
    out.emplace_back(text.view());
  return out;
}

template <class Row>
std::vector<Row> rows(const protocol::ListModel<Row>& list) {
  return list.read().rows();
}

inline core::Profile profile(std::string id, std::string name, std::string source,
                             bool builtin = false) {
  core::Profile p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.source = std::move(source);
  p.builtin = builtin;
  return p;
}

// The indices of the fields of `before` that `after` does not hold
// unchanged: a scalar by value, a text by handle, a list by model and by its
// row storage (a rewritten list gets new storage even with equal rows).
inline std::vector<std::size_t> replaced_fields(const protocol::ContractSnapshot& before,
                                                const protocol::ContractSnapshot& after) {
  std::vector<const void*> later;
  protocol::ContractSnapshot::visit_fields(after, [&](const auto& field) {
    later.push_back(&field);
    return true;
  });
  std::vector<std::size_t> changed;
  std::size_t i = 0;
  protocol::ContractSnapshot::visit_fields(before, [&](const auto& field) {
    using T = std::decay_t<decltype(field)>;
    const T& other = *static_cast<const T*>(later[i]);
    bool same = false;
    if constexpr (std::is_same_v<T, protocol::SharedString>) {
      same = field.same_handle(other);
    } else if constexpr (std::is_arithmetic_v<T>) {
      same = field == other;
    } else if constexpr (std::is_same_v<typename T::row_type, bool>) {
      // Packed flags have no row storage to compare.
      same = field.same_model(other) && field == other;
    } else {
      same = field.same_model(other) && field.read().rows().data() == other.read().rows().data();
    }
    if (!same) changed.push_back(i);
    ++i;
    return true;
  });
  return changed;
}

class PresentationTest : public ::testing::Test {
 protected:
  PresentationTest() {
    protocol::set_contract_models(models, state);
    app.window_shown = true;
  }

  protocol::ContractSnapshot pass() {
    present(app, state, models, now);
    return protocol::take_contract_snapshot(state);
  }

  void english() { app.language = core::Language::english; }

  Application app{Services{}};
  protocol::ContractState state = protocol::new_contract_state();
  protocol::SharedModels models = protocol::new_shared_models();
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
};

}  // namespace vantrell::desktop::test
