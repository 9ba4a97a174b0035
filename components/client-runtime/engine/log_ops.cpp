#include "client-runtime/engine/log_ops.hpp"

#include <filesystem>
#include <utility>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/control/command.hpp"
#include "client-core/storage/files.hpp"
#include "client-runtime/control/client.hpp"
#include "client-runtime/engine/engine.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace control = core::control;

namespace {

std::vector<std::string> held_lines(const Engine& engine) {
  std::vector<std::string> out;
  for (const core::LogLine& line : core::log_lines(engine.client_log))
    out.push_back(*line);
  return out;
}

struct ExportJob {
  std::filesystem::path path;
  std::string text;
  core::Result<void> operator()() const { return core::write_file_atomic(path, text); }
};

}  // namespace

asio::awaitable<core::Result<std::vector<std::string>>> read_logs(Engine& engine) {
  if (engine_is_remote(engine)) {
    control::Command command = control::command::Logs{false};
    co_return co_await send_command_with_timeout<std::vector<std::string>>(*engine.remote,
                                                                           std::move(command));
  }
  co_return held_lines(engine);
}

asio::awaitable<core::Result<void>> clear_logs(Engine& engine) {
  if (engine_is_remote(engine)) {
    control::Command command = control::command::Logs{true};
    auto answered =
        co_await send_command_with_timeout<core::JsonValue>(*engine.remote, std::move(command));
    if (!answered) co_return std::unexpected(std::move(answered.error()));
    co_return core::Result<void>{};
  }
  core::clear_log(engine.client_log);
  co_return core::Result<void>{};
}

asio::awaitable<core::Result<std::string>> export_logs(Engine& engine) {
  if (engine_is_remote(engine)) {
    control::Command command = control::command::ExportLogs{};
    co_return co_await send_command_with_timeout<std::string>(*engine.remote, std::move(command));
  }
  const std::vector<std::string> lines = held_lines(engine);
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  const std::filesystem::path path = engine.data_dir / kLogsExportFileName;
  ExportJob job{path, std::move(text)};
  if (auto written = co_await core::run_blocking(engine.pool, std::move(job)); !written)
    co_return std::unexpected(std::move(written.error()));
  co_return path.string();
}

}  // namespace vantrell::runtime
