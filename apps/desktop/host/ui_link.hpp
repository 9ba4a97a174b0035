#pragma once

// One UI process as the host sees it: the child with its pipes, the outbox
// its writer drains, what it last reported, and where it is in its life
// (running, close requested, closing, ended). Instance numbers come from one
// process-wide counter and are never reused.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "client-core/error/error.hpp"
#include "client-runtime/process/child_process.hpp"
#include "desktop-protocol/host_pipe/host_pipe.hpp"
#include "desktop-protocol/messages/messages.hpp"

namespace vantrell::desktop {

inline constexpr char kUiProgramName[] = "vantrell-desktop-ui";
inline constexpr char kUiRendererArgument[] = "--desktop-renderer";

struct UiLink {
  UiLink(runtime::ChildProcess child, std::shared_ptr<protocol::UiOutbox> outbox,
         std::uint64_t instance, float width, float height);
  UiLink(UiLink&&) noexcept = default;
  UiLink& operator=(UiLink&& other) noexcept;
  // Closes the outbox, so that the writer ends; the child is killed and
  // reaped when `child` goes.
  ~UiLink();

  runtime::ChildProcess child;
  std::shared_ptr<protocol::UiOutbox> outbox;
  std::uint64_t instance = 0;
  protocol::WindowMetrics metrics{};
  // When `close` was sent; a link with it is closing.
  std::optional<std::chrono::steady_clock::time_point> closing_since{};
  // Serial of the last user action received (the acknowledged serial).
  std::uint64_t last_serial = 0;
  bool close_requested = false;
  bool trim_due = true;
};

// The next UI instance number: 1 for the first launch attempt of the process.
std::uint64_t next_ui_instance();

// `vantrell-desktop-ui` in the directory of the running program's own
// executable.
core::Result<std::filesystem::path> ui_program_beside_self();

// Starts the UI program with "--desktop-renderer", standard input and output
// piped, standard error inherited, and its writer and reader tasks on
// `executor`. `first_frame` is queued before anything else; every decoded
// message goes to `post`.
core::Result<UiLink> start_ui_process(const boost::asio::any_io_executor& executor,
                                      const std::filesystem::path& program, std::uint64_t instance,
                                      float width, float height, protocol::Frame first_frame,
                                      protocol::UiMessagePost post);

}  // namespace vantrell::desktop
