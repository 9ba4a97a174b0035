#include "client-core/detection/route_label.hpp"

#include "client-core/i18n/labels.hpp"

namespace vantrell::core {

std::optional<std::string_view> route_label(std::string_view chinese, Language language) {
  if (chinese == "直连") return text_direct(language);
  if (chinese == "内核代理") return text_core_proxy(language);
  if (chinese == "系统代理") return text_system_proxy(language);
  if (chinese == "内核直连") return text_core_direct(language);
  if (chinese == "系统网络") return text_system_network(language);
  return std::nullopt;
}

}  // namespace vantrell::core
