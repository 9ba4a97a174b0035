#include "desktop/presentation/logs_tools_page.hpp"

#include "desktop/application/application.hpp"
#include "desktop/application/labels.hpp"
#include "desktop/presentation/log_lines.hpp"
#include "desktop/presentation/pager.hpp"
#include "desktop/presentation/property.hpp"

namespace vantrell::desktop {

void present_network_tool(Pass& pass) {
  const NetworkTool& tool = pass.app.network_tool;
  VANTRELL_PUT(pass.state, network_tool_input, tool.target);
  VANTRELL_PUT(pass.state, network_tool_running, tool.running);
  VANTRELL_PUT(pass.state, network_tool_index, tool.index);
  VANTRELL_PUT(pass.state, network_tool_lines,
               std::vector<protocol::SharedString>(tool.lines.begin(), tool.lines.end()));
}

void present_log_filter(Pass& pass) {
  const std::uint8_t filter = pass.app.log_level_filter;
  VANTRELL_PUT(pass.state, log_level_filter_label,
               filter == kAllLogLevels ? std::string_view("全部等级") : log_level_name(filter));
}

void present_log_list(Pass& pass) {
  static const std::vector<std::string> kNoLines;
  const Application& app = pass.app;
  const std::vector<LogEntry> entries = log_entries(
      app.status ? app.status->logs : kNoLines, app.log_level_filter, pass.language, pass.query);
  const std::uint64_t start =
      page_window(app.list_page, pass.language, pass.state, entries.size(), kLogLinesPerPage);
  std::vector<protocol::EntryRow> rows;
  for (std::uint64_t i = start; i < entries.size() && i < start + kLogLinesPerPage; ++i)
    rows.push_back(log_row(entries[i]));
  protocol::replace_model_if_changed(pass.models.log_rows, std::move(rows));
}

void present_log_dialog(Pass& pass) {
  const std::string text = client_notice_text(*pass.app.log_detail_key, pass.language);
  VANTRELL_PUT(pass.state, dialog_title, label_log_details(pass.language));
  VANTRELL_PUT(pass.state, dialog_body, text);
  // The copy action names the line by its key (the line as the core or the
  // client wrote it), whatever language the dialog shows it in.
  VANTRELL_PUT(pass.state, dialog_copy_text, *pass.app.log_detail_key);
}

}  // namespace vantrell::desktop
