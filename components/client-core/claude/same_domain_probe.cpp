#include "client-core/claude/same_domain_probe.hpp"

#include <fmt/format.h>

namespace vantrell::core {

std::optional<std::string_view> same_domain_probe_name(const CheckItem& item) {
  if (!item.same_domain_probe) return std::nullopt;
  return std::string_view(*item.same_domain_probe);
}

std::string same_domain_probe_line(std::string_view probe_name, const SameDomainProbe* probe,
                                   const IpAddress& exit_address) {
  if (probe) return fmt::format("；{} 同域探针出口：{}", probe_name, exit_address.to_string());
  return fmt::format("；{} 同域探针出口未确认", probe_name);
}

}  // namespace vantrell::core
