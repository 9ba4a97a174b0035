#pragma once

// The result an installation leaves as outcome.json in its hand-over
// directory: a message for the user and whether the installation (or
// bringing the previous background back after it) failed.

#include <string>
#include <string_view>
#include <tuple>

#include "client-core/codec/json.hpp"

namespace vantrell::core {

struct Outcome {
  std::string message;
  bool error = false;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct RecordDescription<Outcome> {
  static constexpr std::string_view name = "Outcome";
  static constexpr auto fields =
      std::make_tuple(field<&Outcome::message>("message"), field<&Outcome::error>("error"));
};

}  // namespace vantrell::core::codec
