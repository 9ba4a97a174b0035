#include "desktop/host/ui_link.hpp"

#include <atomic>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace vantrell::desktop {

namespace {

std::atomic<std::uint64_t> ui_instance_counter{1};

}  // namespace

UiLink::UiLink(runtime::ChildProcess child_in, std::shared_ptr<protocol::UiOutbox> outbox_in,
               std::uint64_t instance_in, float width, float height)
    : child(std::move(child_in)), outbox(std::move(outbox_in)), instance(instance_in) {
  metrics.width = width;
  metrics.height = height;
}

UiLink& UiLink::operator=(UiLink&& other) noexcept {
  if (this != &other) {
    if (outbox) outbox->close();
    child = std::move(other.child);
    outbox = std::move(other.outbox);
    instance = other.instance;
    metrics = other.metrics;
    closing_since = other.closing_since;
    last_serial = other.last_serial;
    close_requested = other.close_requested;
    trim_due = other.trim_due;
  }
  return *this;
}

UiLink::~UiLink() {
  if (outbox) outbox->close();
}

std::uint64_t next_ui_instance() {
  return ui_instance_counter.fetch_add(1);
}

core::Result<std::filesystem::path> ui_program_beside_self() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty())
    return std::unexpected(core::Error::from_errno(ec.value()).context("无法确定程序路径"));
  return self.parent_path() / kUiProgramName;
}

core::Result<UiLink> start_ui_process(const boost::asio::any_io_executor& executor,
                                      const std::filesystem::path& program, std::uint64_t instance,
                                      float width, float height, protocol::Frame first_frame,
                                      protocol::UiMessagePost post) {
  runtime::SpawnOptions options;
  options.program = program;
  options.args = {kUiRendererArgument};
  options.pipe_stdin = true;
  options.pipe_stdout = true;
  auto child = runtime::ChildProcess::spawn(executor, options);
  if (!child) return std::unexpected(std::move(child.error()));
  auto input = child->take_stdin();
  auto output = child->take_stdout();
  if (!input || !output) return core::fail("界面管道不可用");
  auto outbox = std::make_shared<protocol::UiOutbox>(executor);
  outbox->send_command(std::move(first_frame));
  boost::asio::co_spawn(executor, protocol::write_ui_frames(std::move(*input), outbox),
                        boost::asio::detached);
  boost::asio::co_spawn(executor,
                        protocol::read_ui_messages(std::move(*output), instance, std::move(post)),
                        boost::asio::detached);
  return UiLink(std::move(*child), std::move(outbox), instance, width, height);
}

}  // namespace vantrell::desktop
