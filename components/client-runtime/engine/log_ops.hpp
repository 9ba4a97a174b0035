#pragma once

// The client log as clients see it: its lines read, cleared, or exported to
// "logs-export.txt" in the data directory (lines joined by a line feed, none
// after the last, written through write_file_atomic on the blocking pool).
// A remote engine asks its background instead ("logs", "export-logs"); the
// exported file is then the background's, and its path is the answer.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct Engine;

inline constexpr char kLogsExportFileName[] = "logs-export.txt";

// The lines held now, oldest first.
boost::asio::awaitable<core::Result<std::vector<std::string>>> read_logs(Engine& engine);

boost::asio::awaitable<core::Result<void>> clear_logs(Engine& engine);

// The path of the written file.
boost::asio::awaitable<core::Result<std::string>> export_logs(Engine& engine);

}  // namespace vantrell::runtime
