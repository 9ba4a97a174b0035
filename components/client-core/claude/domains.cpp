#include "client-core/claude/domains.hpp"

#include <array>

#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

constexpr std::array<std::string_view, 3> kPrimaryDomains{"anthropic.com", "claude.ai",
                                                          "claude.com"};
constexpr std::array<std::string_view, 3> kRelatedDomains{"claudeusercontent.com",
                                                          "claudemcpcontent.com", "clau.de"};


std::string_view without_trailing_dots(std::string_view host) {
  while (!host.empty() && host.back() == '.')
    host.remove_suffix(1);
  return host;
}

template <std::size_t N>
bool matches_any(std::string_view host, const std::array<std::string_view, N>& list) {
  host = without_trailing_dots(host);
  for (std::string_view suffix : list) {
    if (domain_matches_suffix(host, suffix)) return true;
  }
  return false;
}

}  // namespace

bool domain_matches_suffix(std::string_view host, std::string_view suffix) {
  if (host.size() == suffix.size()) return text::equals_ignore_ascii_case(host, suffix);
  if (host.size() < suffix.size() + 1) return false;
  const std::size_t start = host.size() - suffix.size();
  return host[start - 1] == '.' && text::equals_ignore_ascii_case(host.substr(start), suffix);
}

bool is_primary_claude_domain(std::string_view host) {
  return matches_any(host, kPrimaryDomains);
}

bool is_claude_related_domain(std::string_view host) {
  return matches_any(host, kPrimaryDomains) || matches_any(host, kRelatedDomains);
}

}  // namespace vantrell::core
