#pragma once

// The life of the UI process: refuse to run unless the desktop program
// started it, read and check the first host frame, prepare the toolkit (the
// Wayland/X11 backend and the software renderer), open the main window, wire
// the host-facing handlers, start the pipe threads and run the event loop
// until the host ends it. Every failure before the event loop ends the
// process with one message ("Error: " + text on standard error, status 1).

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "client-ui/window/main_window.hpp"
#include "desktop-protocol/messages/messages.hpp"
#include "desktop-ui/link/ui_channel.hpp"

namespace vantrell::ui {

inline constexpr const char* kRendererFlag = "--desktop-renderer";

// True when any argument, the program name included, is exactly
// "--desktop-renderer".
bool has_renderer_flag(std::span<const char* const> arguments);

// Reads the first frame from `fd` and checks it: an `Init` of this protocol
// and version. The error is the text the process ends with.
std::expected<protocol::host_message::Init, std::string> read_init_frame(int fd);

// The descriptors of the host pipe: host frames in, UI frames out.
struct HostPipe {
  int input = 0;
  int output = 1;
};

// What a started UI holds until the event loop has ended.
struct StartedUi {
  UiSender sender;
  std::thread writer;
  std::shared_ptr<MainWindow> window;

  StartedUi() = default;
  StartedUi(const StartedUi&) = delete;
  StartedUi& operator=(const StartedUi&) = delete;
  // Drops the window and the sending end, then waits for the writer to send
  // what is still queued.
  ~StartedUi();
};

// Start-up from the emoji font to the reader thread, with a toolkit
// application already created on this thread. Installs the UI context.
std::expected<std::unique_ptr<StartedUi>, std::string> start_ui(
    const protocol::host_message::Init& init, HostPipe pipe);

// After the event loop: drops the sending end and the context, then waits
// for the writer to send what is still queued.
void finish_ui(std::unique_ptr<StartedUi> started);

// The program's entry; returns the exit status.
int ui_main(int argc, char** argv);

}  // namespace vantrell::ui
