#pragma once

// The rules page: which subscription's rules are shown, its rule list with
// the source filter and search (60 rows a page), the five rule shortcuts,
// the choices of the rule editor and the warnings of the draft; and the four
// rule dialogs: switch rule configuration, rule editor, move to position and
// rule details.

#include <array>
#include <string_view>

#include "desktop/presentation/pass.hpp"

namespace vantrell::desktop {

inline constexpr std::uint64_t kRulesPerPage = 60;

// The rule types the editor's form offers, in order.
inline constexpr std::array<std::string_view, 18> kRuleTypes{
    "DOMAIN",  "DOMAIN-SUFFIX", "DOMAIN-KEYWORD", "DOMAIN-REGEX", "GEOSITE",  "GEOIP",
    "IP-CIDR", "IP-CIDR6",      "IP-ASN",         "SRC-IP-CIDR",  "SRC-PORT", "DST-PORT",
    "NETWORK", "IN-PORT",       "IN-TYPE",        "RULE-SET",     "DSCP",     "MATCH"};

// Every rules page property and slot 3 (page 4 only).
void present_rules_page(Pass& pass);

// The rule dialogs appear only on the rules page while Claude protection is
// off and no protection switch is in progress.
bool rules_lock_free(const Application& app);

// Which rule dialog the state asks for, in the order of precedence; 0 none.
// Switch rule configuration 6, rule editor 4, move to position 5 (each only
// while the rules lock is free), rule details 15.
std::int32_t rule_dialog_kind(const Application& app);

// Writes the texts of that dialog.
void present_rule_dialog(Pass& pass, std::int32_t kind);

}  // namespace vantrell::desktop
