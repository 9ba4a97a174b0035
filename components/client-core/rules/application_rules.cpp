#include "client-core/rules/application_rules.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

constexpr std::size_t kMaxPackageBytes = 255;
constexpr std::size_t kMaxTargetTextBytes = 512;
constexpr std::size_t kMaxLabelIdBytes = 80;
constexpr std::size_t kMaxLabelNameChars = 40;
constexpr std::size_t kFingerprintDigits = 64;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool valid_package(std::string_view package) {
  if (package.empty() || package.size() > kMaxPackageBytes) return false;
  std::size_t segment = 0;
  for (char c : package) {
    if (c == '.') {
      if (segment == 0) return false;
      segment = 0;
    } else if (text::is_ascii_alnum(c) || c == '_') {
      ++segment;
    } else {
      return false;
    }
  }
  return segment != 0;
}

bool valid_target_text(std::string_view value) {
  return value.size() <= kMaxTargetTextBytes && !text::has_control_char(value);
}

bool valid_fingerprint(std::string_view fingerprint) {
  if (fingerprint.empty()) return true;
  if (fingerprint.size() != kFingerprintDigits) return false;
  for (char c : fingerprint) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

}  // namespace

Result<void> validate_label(const ApplicationLabel& label) {
  const bool id_ok = !label.id.empty() && label.id.size() <= kMaxLabelIdBytes &&
                     std::all_of(label.id.begin(), label.id.end(), [](char c) {
                       return text::is_ascii_alnum(c) || c == '-' || c == '_';
                     });
  if (!id_ok) return fail("应用规则标识无效");
  const std::string_view trimmed = text::trim_white_space(label.name);
  const bool name_ok = !trimmed.empty() && trimmed.size() == label.name.size() &&
                       text::count_chars(label.name) <= kMaxLabelNameChars &&
                       !text::has_control_char(label.name);
  if (!name_ok) return fail("规则名称需为 1～40 个字符，不含换行");
  return {};
}

Result<void> validate_application_rules(const std::vector<ApplicationRule>& rules) {
  if (rules.size() > kMaxApplicationRules) return fail("应用规则最多 256 条");
  std::set<std::string_view> packages;
  // The first rule of each group id, and the group id that owns each name.
  std::map<std::string_view, const ApplicationRule*> group_first;
  std::map<std::string_view, std::string_view> name_owner;
  for (const ApplicationRule& rule : rules) {
    if (!valid_package(rule.package)) return fail("应用包名无效");
    if (!packages.insert(rule.package).second) return fail("同一应用只能有一条应用规则");
    if (rule.group) {
      const ApplicationLabel& group = *rule.group;
      if (auto checked = validate_label(group); !checked) return checked;
      if (auto owner = name_owner.find(group.name);
          owner != name_owner.end() && owner->second != group.id) {
        return fail("规则名称已存在，请换一个名称");
      }
      if (auto first = group_first.find(group.id); first != group_first.end()) {
        const ApplicationRule& earlier = *first->second;
        if (earlier.group->name != group.name || earlier.target != rule.target ||
            earlier.reject_missing != rule.reject_missing) {
          return fail("同一规则组的名称、出口和失效策略必须一致");
        }
      } else {
        group_first.emplace(group.id, &rule);
      }
      name_owner.emplace(group.name, group.id);
    }
    if (!valid_target_text(rule.target.name) || !valid_target_text(rule.target.provider)) {
      return fail("应用规则目标无效");
    }
    const bool needs_name =
        rule.target.kind == TargetKind::group || rule.target.kind == TargetKind::node;
    if (needs_name && rule.target.name.empty()) return fail("请选择策略组或节点");
    if (!valid_fingerprint(rule.target.fingerprint)) return fail("节点身份无效");
  }
  return {};
}

}  // namespace vantrell::core
