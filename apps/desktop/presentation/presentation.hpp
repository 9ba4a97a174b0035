#pragma once

// The presentation pass: `update_presentation` (declared with the
// application state) turns the application state into the presentation
// record and the host's eight page lists, after every event. It reads the
// state only, apart from the two list caches it keeps there
// (`group_rows_cache`, `connection_order_cache`).
//
// Every property is compared before it is set, and every list is replaced
// only when a row differs, so a pass over an unchanged state changes no
// value and no model, and the snapshot taken after it encodes to the same
// bytes.

#include <chrono>

#include "desktop-protocol/contract/contract.hpp"

namespace vantrell::desktop {

struct Application;

// One complete pass over `app` into `state` and `models`, at the instant
// `now` (the age of the notice and the countdowns of the dialogs).
void present(Application& app, protocol::ContractState& state, const protocol::SharedModels& models,
             std::chrono::steady_clock::time_point now);

}  // namespace vantrell::desktop
