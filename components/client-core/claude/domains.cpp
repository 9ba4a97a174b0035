#include "client-core/claude/domains.hpp"

#include <array>

namespace vantrell::core {

namespace {

constexpr std::array<std::string_view, 3> kPrimaryDomains{"anthropic.com", "claude.ai",
                                                          "claude.com"};
constexpr std::array<std::string_view, 3> kRelatedDomains{"claudeusercontent.com",
                                                          "claudemcpcontent.com", "clau.de"};

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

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
  if (host.size() == suffix.size()) return equal_ignoring_ascii_case(host, suffix);
  if (host.size() < suffix.size() + 1) return false;
  const std::size_t start = host.size() - suffix.size();
  return host[start - 1] == '.' && equal_ignoring_ascii_case(host.substr(start), suffix);
}

bool is_primary_claude_domain(std::string_view host) {
  return matches_any(host, kPrimaryDomains);
}

bool is_claude_related_domain(std::string_view host) {
  return matches_any(host, kPrimaryDomains) || matches_any(host, kRelatedDomains);
}

}  // namespace vantrell::core
