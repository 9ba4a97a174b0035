#include "client-runtime/engine/engine.hpp"

#include <fstream>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "client-core/config/settings_store.hpp"
#include "client-core/rules/custom_rules.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/yaml/yaml_reader.hpp"
#include "client-runtime/engine/core_log.hpp"
#include "client-runtime/engine/core_paths.hpp"
#include "client-runtime/engine/remote.hpp"
#include "client-runtime/engine/validation.hpp"

namespace vantrell::runtime {

namespace {

constexpr std::string_view kFailurePrefix = "[客户端] 操作失败：";
constexpr auto kLogInterest = std::chrono::seconds(10);

}  // namespace

void raise_operation_stop(OperationSlot& slot) {
  slot.stop.raise();
}

Engine::Engine(core::controller::ControllerClient controller_client, core::BlockingPool& blocking,
               boost::asio::any_io_executor async_executor)
    : controller(std::move(controller_client)),
      pool(blocking),
      executor(std::move(async_executor)) {}

Engine::~Engine() {
  // The core goes before instance.lock, so that the next engine on this data
  // directory never meets a core of ours.
  live_guard_task.reset();
  core_log_task.reset();
  output_readers.clear();
  core.reset();
}

bool engine_is_remote(const Engine& engine) {
  return engine.remote.has_value();
}

bool core_running(const Engine& engine) {
  if (engine_is_remote(engine)) return engine.remote_running;
  return engine.core && engine.core->valid();
}

std::optional<std::uint32_t> core_pid(const Engine& engine) {
  if (!core_running(engine) || engine.core->status()) return std::nullopt;
  return static_cast<std::uint32_t>(engine.core->pid());
}

std::uint64_t engine_revision(const Engine& engine) {
  return engine.revision;
}

void bump_engine_revision(Engine& engine) {
  ++engine.revision;
  engine.revision_changed.raise();
  raise_operation_stop(engine.recovery_slot);
}

bool protection_set(const core::Settings& settings) {
  return settings.claude_protection.has_value();
}

core::Result<void> protection_lock_error(const Engine& engine) {
  return core::protection_lock_error(engine.settings);
}

core::Result<std::filesystem::path> packaged_core(const Engine& engine) {
  return packaged_core_path(engine.resources_dir);
}

bool has_argument(const std::vector<std::string>& program_args, std::string_view argument) {
  for (const std::string& arg : program_args)
    if (arg == argument) return true;
  return false;
}

bool started_interactive(const std::vector<std::string>& program_args) {
  return !has_argument(program_args, "--background");
}

std::vector<std::string> current_program_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());  // the program itself
  return args;
}

void engine_log(const Engine& engine, std::string_view message) {
  if (engine_is_remote(engine)) {
    forward_failure_line(engine, message);
    return;
  }
  std::string line(kFailurePrefix);
  line += mask_controller_secret(message, engine.settings.secret);
  core::append_log(engine.client_log, std::move(line));
}

void client_line(const Engine& engine, std::string_view text) {
  core::append_log(engine.client_log, fmt::format("{}{}", core::kClientLogPrefix, text));
}

namespace {

// The header route of a runtime configuration text.
core::Result<std::string> header_route_of(std::string_view text) {
  auto document = core::parse_yaml(text);
  if (!document) return std::unexpected(document.error().to_error());
  const core::YamlMapping* top = document->if_mapping();
  if (!top) return std::string("DIRECT");
  if (const core::YamlValue* rules = top->find("rules"); rules && rules->is_sequence()) {
    for (const core::YamlValue& entry : rules->as_sequence()) {
      const std::string* line = entry.if_string();
      if (!line) continue;
      auto rule = core::validate_rule(*line);
      if (rule && rule->kind == "MATCH") return rule->policy;
    }
  }
  if (const core::YamlValue* groups = top->find("proxy-groups"); groups && groups->is_sequence()) {
    for (const core::YamlValue& group : groups->as_sequence()) {
      const core::YamlMapping* fields = group.if_mapping();
      if (!fields) continue;
      const core::YamlValue* name = fields->find("name");
      if (name && name->is_string()) return name->as_string();
    }
  }
  return std::string("DIRECT");
}

}  // namespace

core::Result<std::string> header_route(Engine& engine) {
  {
    std::lock_guard lock(engine.header_route.mutex);
    if (engine.header_route.value) return *engine.header_route.value;
  }
  auto text = core::read_file_up_to_64mib(core::runtime_dir(engine.data_dir) / "config.yaml");
  if (!text) return std::unexpected(std::move(text.error()));
  auto route = header_route_of(*text);
  if (!route) return route;
  std::lock_guard lock(engine.header_route.mutex);
  engine.header_route.value = *route;
  return route;
}

void clear_header_route(Engine& engine) {
  std::lock_guard lock(engine.header_route.mutex);
  engine.header_route.value.reset();
}

void touch_log_interest(Engine& engine) {
  engine.log_interest_until = std::chrono::steady_clock::now() + kLogInterest;
}

void sync_core_log_stream(Engine& engine, bool interest) {
  if (engine_is_remote(engine)) return;
  bool wanted = interest || (engine.log_interest_until &&
                             *engine.log_interest_until > std::chrono::steady_clock::now());
  if (wanted) {
    if (core_running(engine) && (!engine.core_log_task || engine.core_log_task->finished())) {
      engine.core_log_task = TaskHandle::spawn(
          engine.executor, stream_core_logs(engine.controller, engine.client_log));
    }
    return;
  }
  engine.core_log_task.reset();
}

}  // namespace vantrell::runtime
