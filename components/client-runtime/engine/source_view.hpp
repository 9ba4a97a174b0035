#pragma once

// The engine's side of the YAML source view: which file a page request reads
// (the running core's runtime/config.yaml, or the profile's saved YAML), the
// one permit that lets a single source read run in the whole process, and
// the run of the read and the page building on the blocking pool. A remote
// engine sends the request to its background instead.
//
// The engine lock is held only while the file is chosen and opened and the
// settings are copied; the permit is awaited and the work done without it.
// A request whose client goes away (its cancel signal) ends at once with
// "源码请求已取消"; work already running on the pool stops at its next look at
// the flag and then gives the permit back.

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/async/async_lock.hpp"
#include "client-core/config/global_override.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/config/source_view.hpp"
#include "client-core/download/cancel.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/engine/shared_engine.hpp"

namespace vantrell::runtime {

// The process-wide permit of source reads (one holder at a time).
core::AsyncLock& source_request_permit();

// Everything one source request needs once the file is chosen and opened.
struct SourceRun {
  core::SavedYaml file;
  core::SourceCancel cancel;
  core::SourceRequest request;
  core::Settings settings;  // holds the profile's rules and the controller secret
  std::string profile_id;
  bool builtin = false;
  // Loaded only for the runtime view of a profile the core does not run.
  std::optional<core::GlobalOverride> global_override;
  // The file is the running core's runtime/config.yaml.
  bool running_file = false;
  // Returns freed heap memory to the system; called after a request for a
  // file of 128 KiB or more, whatever its outcome.
  std::function<void()> trim_heap;
};

// Reads the file (32 KiB chunks, the limit, the flag), checks UTF-8
// ("已保存的 YAML 编码无效"), generates the runtime configuration for the
// runtime view of a saved profile ("无法按已保存设置生成运行 YAML") and builds
// the page. Blocks: runs on the blocking pool.
core::Result<core::SourcePage> run_source_request(SourceRun run);

// One page of a profile's YAML for a client: "订阅不存在", the open errors of
// the file, "源码请求已取消", and the page builder's refusals.
boost::asio::awaitable<core::Result<core::SourcePage>> subscription_source(
    SharedEngine shared, core::SourceRequest request,
    std::optional<core::WatchedFlagReceiver> cancel);

}  // namespace vantrell::runtime
