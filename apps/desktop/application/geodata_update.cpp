#include "desktop/application/geodata_update.hpp"

#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/geodata.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/request_queue.hpp"

namespace vantrell::desktop {

namespace {

namespace asio = boost::asio;

asio::awaitable<AppEvent> geodata_update_body(SharedEngine engine) {
  auto updated = co_await runtime::download_geodata(engine, std::nullopt);
  if (updated) co_return GeodataUpdateFinished{};
  std::string text = updated.error().chain_text();
  {
    EngineGuard guard = co_await lock_engine(std::move(engine));
    runtime::engine_log(guard.engine(), text);
  }
  co_return GeodataUpdateFinished{std::move(text)};
}

Task on_geodata_finished(Application& app, const GeodataUpdateFinished& finished) {
  app.geodata_running = false;
  if (app.quitting) return Task::none();
  if (finished.error) {
    show_notice(app, "Geo 更新失败：" + *finished.error, true, false);
    return submit_backend_request(app, request::Refresh{});
  }
  // The new sets change what every measurement and check found.
  reset_core_views(app);
  show_notice(
      app,
      std::string(core::localized(app.language, "GeoIP、GeoSite、Country、ASN 数据已全部更新",
                                  "GeoIP, GeoSite, Country and ASN data updated")),
      false, false);
  return submit_backend_request(app, request::Refresh{});
}

}  // namespace

Task geodata_update_task(SharedEngine engine) {
  return Task::from_future(geodata_update_body(std::move(engine)));
}

std::optional<Task> handle_geodata_event(Application& app, AppEvent& event) {
  if (const auto* finished = std::get_if<GeodataUpdateFinished>(&event))
    return on_geodata_finished(app, *finished);
  return std::nullopt;
}

}  // namespace vantrell::desktop
