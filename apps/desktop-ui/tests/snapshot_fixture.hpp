#pragma once

// Snapshot fixtures: presentation records written as text files, one field
// per line, named as in the record's field table:
//
//   # a comment
//   current_page = 3
//   core_running = true
//   update_status_text = 发现新版本 0.7.6
//   rule_policy_choices += DIRECT
//
// Flags take true/false, numbers their decimal form, texts the rest of the
// line (a "\n" in it is a line break); "+=" appends a row to a list of
// texts, or to a list of text pairs with the two texts split by " | "
// ("dialog_detail_rows += 来源 | 127.0.0.1:52814"); connection and overview
// rows take all their fields in record order, split the same way
// ("connection_rows += id | host | ... | download total"). A name the
// record does not have, a value that does not read, or a list of other
// records is a
// problem the reader reports: a fixture says exactly what it means. The
// tests fail on any problem; the benchmarks stop.

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop-protocol/contract/contract.hpp"

namespace vantrell::ui::testing {

namespace fixture_detail {

inline std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

inline std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

inline bool read_value(bool& field, std::string_view value, bool append) {
  if (append) return false;
  if (value == "true")
    field = true;
  else if (value == "false")
    field = false;
  else
    return false;
  return true;
}

inline bool read_value(std::int32_t& field, std::string_view value, bool append) {
  if (append) return false;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), field);
  return error == std::errc() && end == value.data() + value.size();
}

inline bool read_value(float& field, std::string_view value, bool append) {
  if (append) return false;
  try {
    std::size_t used = 0;
    field = std::stof(std::string(value), &used);
    return used == value.size();
  } catch (const std::exception&) {
    return false;
  }
}

inline bool read_value(protocol::SharedString& field, std::string_view value, bool append) {
  if (append) return false;
  field = protocol::SharedString(unescape(value));
  return true;
}

inline bool read_value(protocol::ListModel<protocol::SharedString>& field, std::string_view value,
                       bool append) {
  if (!append) return false;
  field.write().rows().emplace_back(unescape(value));
  return true;
}

inline bool read_value(protocol::ListModel<protocol::TextPair>& field, std::string_view value,
                       bool append) {
  const auto bar = value.find(" | ");
  if (!append || bar == std::string_view::npos) return false;
  protocol::TextPair pair;
  pair.first = protocol::SharedString(unescape(trim(value.substr(0, bar))));
  pair.second = protocol::SharedString(unescape(trim(value.substr(bar + 3))));
  field.write().rows().push_back(std::move(pair));
  return true;
}

// The " | "-separated cells of a record row.
inline std::vector<std::string_view> cells(std::string_view value) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto bar = value.find(" | ");
    out.push_back(trim(value.substr(0, bar)));
    if (bar == std::string_view::npos) return out;
    value = value.substr(bar + 3);
  }
}

inline bool read_cell(protocol::SharedString& cell, std::string_view text) {
  cell = protocol::SharedString(unescape(text));
  return true;
}
inline bool read_cell(std::int32_t& cell, std::string_view text) {
  return read_value(cell, text, false);
}
inline bool read_cell(bool& cell, std::string_view text) {
  return read_value(cell, text, false);
}

// A row of a record list: every field in record order.
template <class Row, class Fill>
bool read_row(protocol::ListModel<Row>& field, std::string_view value, bool append, Fill fill) {
  const auto parts = cells(value);
  Row row;
  std::size_t next = 0;
  if (!append || !fill(row, parts, next) || next != parts.size()) return false;
  field.write().rows().push_back(std::move(row));
  return true;
}

#define VANTRELL_ROW_FIELD(index, name, kind) \
  ok = ok && next < parts.size() && read_cell(row.name, parts[next++]);
inline bool read_value(protocol::ListModel<protocol::ConnectionRow>& field, std::string_view value,
                       bool append) {
  return read_row(field, value, append, [](auto& row, const auto& parts, std::size_t& next) {
    bool ok = true;
#include "desktop-protocol/contract/rows/connection_row.def"
    return ok;
  });
}
inline bool read_value(protocol::ListModel<protocol::OverviewRow>& field, std::string_view value,
                       bool append) {
  return read_row(field, value, append, [](auto& row, const auto& parts, std::size_t& next) {
    bool ok = true;
#include "desktop-protocol/contract/rows/overview_row.def"
    return ok;
  });
}
#undef VANTRELL_ROW_FIELD

template <class Other>
bool read_value(Other&, std::string_view, bool) {
  return false;
}

}  // namespace fixture_detail

// Applies one fixture file to `snapshot`; returns the problems found (none
// for a good fixture).
inline std::vector<std::string> apply_fixture(protocol::ContractSnapshot& snapshot,
                                              const std::filesystem::path& file) {
  std::vector<std::string> problems;
  std::ifstream in(file);
  if (!in.good()) return {"no fixture " + file.string()};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = file.filename().string() + ":" + std::to_string(number) + ": ";
    const std::string_view text = fixture_detail::trim(line);
    if (text.empty() || text.front() == '#') continue;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
      problems.push_back(where + "no '='");
      continue;
    }
    const bool append = equals > 0 && text[equals - 1] == '+';
    const std::string_view name =
        fixture_detail::trim(text.substr(0, append ? equals - 1 : equals));
    const std::string_view value = fixture_detail::trim(text.substr(equals + 1));
    bool known = false;
    bool read = false;
#define VANTRELL_CONTRACT_FIELD(index, field_name, kind, default_value)    \
  if (name == #field_name) {                                               \
    known = true;                                                          \
    read = fixture_detail::read_value(snapshot.field_name, value, append); \
  }
#include "desktop-protocol/contract/contract_state.def"
#undef VANTRELL_CONTRACT_FIELD
    if (!known) {
      problems.push_back(where + "the record has no field " + std::string(name));
    } else if (!read) {
      problems.push_back(where + "cannot read " + std::string(name));
    }
  }
  return problems;
}

// A snapshot from fixture files applied in order (later lines win); the
// problems of all files are appended to `problems`.
inline protocol::ContractSnapshot snapshot_from(const std::vector<std::filesystem::path>& files,
                                                std::vector<std::string>& problems) {
  protocol::ContractSnapshot snapshot;
  for (const auto& file : files) {
    auto found = apply_fixture(snapshot, file);
    problems.insert(problems.end(), found.begin(), found.end());
  }
  return snapshot;
}

}  // namespace vantrell::ui::testing
