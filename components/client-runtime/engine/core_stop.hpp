#pragma once

// Taking the core down and bringing it back with the network capabilities
// TUN needs. stop_engine puts the desktop's system proxy back before it
// stops anything, and refuses to stop the core when that fails, so that the
// user is never left with a system proxy pointing at a dead port.

#include <boost/asio/awaitable.hpp>

#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct Engine;

// Raises the stop signal of the four operation slots, restores the system
// proxy ("恢复系统代理失败，暂不停止内核以避免断网" over its error: the core
// keeps running), then stop_core.
boost::asio::awaitable<core::Result<void>> stop_engine(Engine& engine);

// Switches TUN off first when the running core has it on ("停止内核前关闭 TUN
// 失败": the core keeps running), ends the core log stream, kills and reaps
// the core, ends the readers of its output and logs "[客户端] 内核已停止" (also
// when no core ran).
boost::asio::awaitable<core::Result<void>> stop_core(Engine& engine);

// TUN on through the proxy mode; off only after the controller has answered.
boost::asio::awaitable<core::Result<void>> set_tun_mode(Engine& engine, bool on);

// Makes sure the running core holds the TUN network capabilities; when it
// does not and the user may be asked (`interactive`), obtains the
// authorisation, restarts the core in the state it had, and falls back to
// that state when the restart fails.
boost::asio::awaitable<core::Result<void>> restart_core(Engine& engine, bool interactive);

}  // namespace vantrell::runtime
