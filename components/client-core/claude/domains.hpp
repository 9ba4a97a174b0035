#pragma once

// Recognising the Claude service's host names.
//
// The lists here are the service's main public domains only; the full service
// and helper lists of the protection replace them without changing the calls.

#include <string_view>

namespace vantrell::core {

// True when `host` equals `suffix` or ends with "." + `suffix`, ignoring ASCII
// case.
bool domain_matches_suffix(std::string_view host, std::string_view suffix);

// Whether the host (trailing dots removed) is, or lies under, one of the
// service's primary domains.
bool is_primary_claude_domain(std::string_view host);

// Whether the host (trailing dots removed) is, or lies under, one of the wider
// set of domains the service uses (content and short-link domains).
bool is_claude_related_domain(std::string_view host);

}  // namespace vantrell::core
