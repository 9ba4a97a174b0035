#include "client-runtime/engine/shared_engine.hpp"

#include <utility>

#include "client-runtime/control/server.hpp"
#include "client-runtime/engine/engine.hpp"

namespace vantrell::runtime {

EngineCell::EngineCell(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

EngineCell::~EngineCell() {
  control_server_.reset();
  engine_.reset();
}

const boost::asio::any_io_executor& EngineCell::executor() const {
  return engine_->executor;
}

core::BlockingPool& EngineCell::pool() const {
  return engine_->pool;
}

SharedEngine make_shared_engine(std::unique_ptr<Engine> engine) {
  return std::make_shared<EngineCell>(std::move(engine));
}

EngineGuard::~EngineGuard() {
  if (cell_) cell_->lock_.unlock();
}

boost::asio::awaitable<EngineGuard> lock_engine(SharedEngine cell) {
  co_await cell->lock().lock();
  co_return EngineGuard(std::move(cell));
}

std::optional<EngineGuard> try_lock_engine(const SharedEngine& cell) {
  if (!cell->lock().try_lock()) return std::nullopt;
  return EngineGuard(cell);
}

}  // namespace vantrell::runtime
