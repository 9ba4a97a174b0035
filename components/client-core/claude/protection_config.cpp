#include "client-core/claude/protection_config.hpp"

#include "client-core/claude/domains.hpp"
#include "client-core/claude/protection_record.hpp"
#include "client-core/config/settings.hpp"

namespace vantrell::core {

Result<void> protection_config(YamlMapping& document, const Settings& settings) {
  (void)document;
  if (!settings.claude_protection) return {};
  const Protection& protection = *settings.claude_protection;
  if (auto valid = validate_protection_record(protection); !valid) return valid;
  if (!settings.active_profile || *settings.active_profile != protection.profile_id) {
    return fail("请先关闭 Claude 保护再切换订阅");
  }
  return {};
}

bool is_protection_domain(std::string_view domain) {
  return is_claude_related_domain(domain);
}

}  // namespace vantrell::core
