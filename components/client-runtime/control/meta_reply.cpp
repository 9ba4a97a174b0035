#include "client-runtime/control/meta_reply.hpp"

#include <system_error>

#include "client-core/detection/measurement_diagnostic.hpp"

namespace vantrell::runtime {

std::string_view program_version() {
  return VANTRELL_VERSION;
}

core::Result<std::filesystem::path> own_executable() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(core::Error::from_error_code(ec));
  return path;
}

core::Result<core::control::Meta> meta_reply(const Engine& engine, core::control::Owner owner) {
  return meta_reply(engine, owner, own_executable);
}

core::Result<core::control::Meta> meta_reply(
    const Engine& engine, core::control::Owner owner,
    const std::function<core::Result<std::filesystem::path>()>& executable) {
  core::control::Meta meta;
  meta.view_revision = engine_revision(engine);
  meta.geo = engine.geo;
  meta.settings = engine.settings;
  meta.profiles = engine.profiles;
  for (const auto& record : engine.controller.recent_measurements()->snapshot())
    if (record) meta.measurements.push_back(*record);
  meta.running = core_running(engine);
  meta.version = std::string(program_version());
  auto path = executable();
  if (!path) return std::unexpected(std::move(path.error()));
  meta.owner = owner;
  meta.executable = std::move(*path);
  return meta;
}

}  // namespace vantrell::runtime
