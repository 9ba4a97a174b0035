#pragma once

// What every step of one presentation pass works with: the application state
// (read only, apart from the list caches the presentation keeps in it), the
// presentation record, the host's page lists, the display language and the
// search query. Internal to the presentation.

#include <chrono>
#include <string>
#include <string_view>

#include "client-core/i18n/language.hpp"
#include "desktop-protocol/contract/contract.hpp"

namespace vantrell::desktop {

struct Application;
class PresentationSources;

struct Pass {
  Application& app;
  protocol::ContractState& state;
  const protocol::SharedModels& models;
  const PresentationSources& sources;
  core::Language language;
  std::chrono::steady_clock::time_point now;
  // The search text lower-cased, for the page lists.
  std::string query{};

  // The Chinese text exactly when the display language is Chinese.
  std::string_view text(std::string_view chinese, std::string_view english) const {
    return core::localized(language, chinese, english);
  }
  bool chinese() const { return core::uses_chinese(language); }
};

}  // namespace vantrell::desktop
