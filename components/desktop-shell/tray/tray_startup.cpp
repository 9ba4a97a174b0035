#include "desktop-shell/tray/tray_startup.hpp"

#include <condition_variable>
#include <limits>
#include <thread>

#include "client-runtime/platform/openers.hpp"
#include "desktop-shell/tray/status_notifier.hpp"

namespace vantrell::shell {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

namespace detail {

// What the start-up thread and the host share besides the record.
struct TrayStartupLink {
  TrayStartup record;
  core::Language language = core::Language::chinese;
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<TrayEvent> event;  // sent, not yet taken
  bool event_sent = false;
  bool thread_ended = false;
  bool host_gone = false;  // the host dropped its handle (the stop message)
};

}  // namespace detail

namespace {

using detail::TrayStartupLink;

constexpr char kChannelTimedOut[] = "timed out waiting on channel";
constexpr char kVanished[] = "receiving on a closed channel";

std::uint64_t whole_ms(Clock::duration d) {
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(d).count());
}

std::uint64_t unix_ms_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? 0 : whole_ms(duration_cast<Clock::duration>(since));
}

// Waits for the host's stop message at most `pause`; true when it came.
bool host_stopped_within(TrayStartupLink& link, Clock::duration pause) {
  std::unique_lock lock(link.mutex);
  return link.changed.wait_for(lock, pause, [&] { return link.host_gone; });
}

// One attempt: ready, or the error text.
std::optional<std::string> attempt_tray(TrayStartupLink& link, const TrayOptions& options,
                                        TrayBridge& bridge) {
  if (auto available = runtime::tray_host_available(options.bus); !available)
    return available.error().chain_text();

  auto attempt = std::make_shared<TrayAttempt>();
  auto state = std::make_shared<TrayStateChannel>();
  state->value.language = options.language;
  std::thread(run_tray_thread,
              TrayThreadLinks{attempt, state, options.language, options.bus, &bridge})
      .detach();

  std::unique_lock lock(attempt->mutex);
  attempt->changed.wait_for(lock, options.attempt_limit,
                            [&] { return attempt->result || attempt->tray_thread_gone; });
  if (attempt->result && std::holds_alternative<TrayReady>(*attempt->result)) {
    lock.unlock();
    auto stop = [attempt] { attempt->request_stop(); };
    TrayConnection connection(state, stop);
    {
      std::lock_guard record_lock(link.record.mutex);
      link.record.state = "created";
      link.record.finished_elapsed_ms = whole_ms(Clock::now() - link.record.started);
    }
    std::lock_guard link_lock(link.mutex);
    // With the host gone the connection is dropped here, which stops the tray.
    if (!link.host_gone) {
      link.event = TrayCreated{std::move(connection)};
      link.event_sent = true;
    }
    return std::nullopt;
  }
  std::string error = attempt->result             ? std::get<std::string>(*attempt->result)
                      : attempt->tray_thread_gone ? kVanished
                                                  : kChannelTimedOut;
  // A tray thread still at work finds nobody waiting and removes itself.
  attempt->waiter_gone = true;
  attempt->stop = true;
  lock.unlock();
  std::lock_guard state_lock(state->mutex);
  state->closed = true;
  return error;
}

void tray_state_machine(std::shared_ptr<TrayStartupLink> link, TrayOptions options) {
  TrayBridge& bridge = options.bridge ? *options.bridge : tray_bridge();
  const Clock::time_point deadline = link->record.started + options.limit;
  struct EndGuard {
    TrayStartupLink& link;
    const TrayOptions& options;
    ~EndGuard() {
      {
        std::lock_guard lock(link.mutex);
        link.thread_ended = true;
      }
      if (options.on_event) options.on_event();
    }
  } guard{*link, options};

  while (true) {
    {
      std::lock_guard lock(link->mutex);
      if (link->host_gone) return;
    }
    {
      std::lock_guard lock(link->record.mutex);
      if (link->record.attempts < std::numeric_limits<std::uint32_t>::max())
        ++link->record.attempts;
      link->record.state = "initializing";
    }
    auto error = attempt_tray(*link, options, bridge);
    if (!error) return;

    const auto now = Clock::now();
    const auto remaining = deadline > now ? deadline - now : Clock::duration::zero();
    bool failed = false;
    {
      std::lock_guard lock(link->record.mutex);
      const std::string text = first_512_chars(*error);
      if (!link->record.first_error) link->record.first_error = text;
      link->record.last_error = text;
      failed = remaining == Clock::duration::zero();
      link->record.state = failed ? "failed" : "retrying";
      if (failed) link->record.finished_elapsed_ms = whole_ms(now - link->record.started);
    }
    if (failed) {
      std::lock_guard lock(link->mutex);
      if (!link->host_gone) {
        link->event = TrayFailed{std::move(*error)};
        link->event_sent = true;
      }
      return;
    }
    if (host_stopped_within(*link, std::min<Clock::duration>(remaining, options.retry_pause)))
      return;
  }
}

}  // namespace

std::chrono::seconds tray_start_limit(bool background) {
  return std::chrono::seconds(background ? 240 : 180);
}

std::string first_512_chars(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;
    if (chars++ == 512) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

TrayConnection::TrayConnection(std::shared_ptr<TrayStateChannel> channel,
                               std::function<void()> stop)
    : channel_(std::move(channel)), stop_(std::move(stop)) {}

TrayConnection& TrayConnection::operator=(TrayConnection&& other) noexcept {
  if (this != &other) {
    close();
    channel_ = std::move(other.channel_);
    stop_ = std::move(other.stop_);
  }
  return *this;
}

TrayConnection::~TrayConnection() {
  close();
}

void TrayConnection::close() {
  if (stop_) std::exchange(stop_, nullptr)();
  if (channel_) {
    std::lock_guard lock(channel_->mutex);
    channel_->closed = true;
  }
  channel_.reset();
}

void TrayConnection::publish_tray_state(const TrayStatus& status, core::Language language,
                                        bool force) {
  std::lock_guard lock(channel_->mutex);
  TrayState& s = channel_->value;
  const bool same = s.language == language && s.mode == status.mode &&
                    s.system_proxy == status.system_proxy && s.tun == status.tun &&
                    s.running == status.running;
  if (same && !force) return;
  s.language = language;
  s.mode = status.mode;
  s.system_proxy = status.system_proxy;
  s.tun = status.tun;
  s.running = status.running;
  if (!status.running) s.nodes.reset();
  ++channel_->version;
}

void TrayConnection::set_tray_speeds(std::optional<TrayRates> rates) {
  std::lock_guard lock(channel_->mutex);
  if (channel_->value.rates == rates) return;
  channel_->value.rates = rates;
  ++channel_->version;
}

void TrayConnection::set_tray_nodes(std::shared_ptr<const TrayNodes> nodes) {
  std::lock_guard lock(channel_->mutex);
  channel_->value.nodes = std::move(nodes);
  ++channel_->version;
}

TrayState TrayConnection::published() const {
  std::lock_guard lock(channel_->mutex);
  return channel_->value;
}

std::uint64_t TrayConnection::version() const {
  std::lock_guard lock(channel_->mutex);
  return channel_->version;
}

TrayHandle::TrayHandle(std::shared_ptr<detail::TrayStartupLink> link) : link_(std::move(link)) {}

TrayHandle& TrayHandle::operator=(TrayHandle&& other) noexcept {
  if (this != &other) {
    TrayHandle gone(std::move(*this));
    link_ = std::move(other.link_);
  }
  return *this;
}

TrayHandle::~TrayHandle() {
  if (!link_) return;
  std::optional<TrayEvent> dropped;  // stops a tray that came up too late
  std::lock_guard lock(link_->mutex);
  link_->host_gone = true;
  dropped = std::move(link_->event);
  link_->event.reset();
  link_->changed.notify_all();
}

namespace {

std::shared_ptr<TrayStartupLink> new_link(const TrayOptions& options) {
  auto link = std::make_shared<TrayStartupLink>();
  link->language = options.language;
  link->record.started = Clock::now();
  link->record.started_unix_ms = unix_ms_now();
  link->record.timeout = options.limit;
  return link;
}

}  // namespace

TrayHandle detached_tray_handle(const TrayOptions& options) {
  return TrayHandle(new_link(options));
}

void send_tray_event(const std::shared_ptr<TrayStartupLink>& shared, TrayEvent event) {
  auto& link = *shared;
  {
    std::lock_guard lock(link.record.mutex);
    link.record.state = std::holds_alternative<TrayCreated>(event) ? "created" : "failed";
    link.record.finished_elapsed_ms = whole_ms(Clock::now() - link.record.started);
  }
  std::lock_guard lock(link.mutex);
  link.event = std::move(event);
  link.event_sent = true;
}

TrayHandle start_tray(TrayOptions options) {
  auto link = new_link(options);
  // The bridge exists before the first tray thread, so clicks always have
  // somewhere to go.
  (void)(options.bridge ? *options.bridge : tray_bridge());
  std::thread(tray_state_machine, link, std::move(options)).detach();
  return TrayHandle(std::move(link));
}

std::optional<TrayEvent> poll_tray_event(TrayHandle& handle) {
  auto& link = *handle.link();
  std::lock_guard lock(link.mutex);
  if (link.event) {
    std::optional<TrayEvent> event = std::move(link.event);
    link.event.reset();
    return event;
  }
  if (link.thread_ended && !link.event_sent) {
    link.event_sent = true;
    return TrayFailed{core::uses_chinese(link.language) ? "托盘初始化线程已结束"
                                                        : "The tray initialization thread exited"};
  }
  return std::nullopt;
}

core::JsonValue tray_startup_diagnostics_json(const TrayStartup& record, Clock::time_point now) {
  std::lock_guard lock(record.mutex);
  const bool complete = record.state == "created" || record.state == "failed";
  const std::uint64_t elapsed = complete && record.finished_elapsed_ms
                                    ? *record.finished_elapsed_ms
                                    : whole_ms(now - record.started);
  auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? core::JsonValue(*text) : core::JsonValue(nullptr);
  };
  return core::JsonValue::Object{
      {"attempts", static_cast<std::uint64_t>(record.attempts)},
      {"complete", complete},
      {"elapsed_ms", elapsed},
      {"first_error", text_or_null(record.first_error)},
      {"last_error", text_or_null(record.last_error)},
      {"started_unix_ms", record.started_unix_ms},
      {"state", std::string(record.state)},
      {"timeout_ms", static_cast<std::uint64_t>(record.timeout.count())},
  };
}

core::JsonValue tray_startup_diagnostics_json(const TrayHandle& handle) {
  return tray_startup_diagnostics_json(handle.link()->record, Clock::now());
}

}  // namespace vantrell::shell
