#include "client-core/control/command.hpp"

namespace vantrell::core::control {

std::string_view command_tag(const Command& command) {
  return codec::UnionTraits<Command>::spellings[command.index()];
}

}  // namespace vantrell::core::control

namespace vantrell::core {

VANTRELL_JSON_INSTANTIATE(control::Command);

}  // namespace vantrell::core
