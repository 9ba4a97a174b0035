#pragma once

// Message formatters: messages that carry values, each with a Chinese and an
// English template chosen by the display language (Chinese only when the
// language code is exactly "zh-CN"). Values are inserted as given.

#include <cstdint>
#include <string>
#include <string_view>

#include "client-core/i18n/language.hpp"

namespace vantrell::core {

std::string msg_http_status_note(Language language, std::uint16_t code, std::string_view note);
std::string msg_expires(Language language, std::string_view date);
std::string msg_labelled_detail(Language language, std::string_view label, std::string_view detail);
std::string msg_core_egress_ip(Language language, std::string_view family, std::uint16_t code);
std::string msg_same_domain_probe_exit(Language language, std::string_view text,
                                       std::string_view probe, std::string_view exit);
std::string msg_tun_session_timeout(Language language, std::string_view status);
std::string msg_http_reachable(Language language, std::uint16_t code);
std::string msg_used(Language language, std::string_view amount);
std::string msg_advice(Language language, std::string_view text);
std::string msg_details(Language language, std::string_view text);
std::string msg_reachable_count(Language language, std::uint64_t reached, std::uint64_t total);
std::string msg_total(Language language, std::string_view amount);
std::string msg_labelled_text(Language language, std::string_view label, std::string_view text);
std::string msg_geo_release_missing(Language language, std::string_view file);
std::string msg_native_region_result(Language language, std::string_view text);
std::string msg_upload(Language language, std::string_view amount);
std::string msg_update_check_failed_attempts(Language language, std::uint64_t n);
std::string msg_tun_helper_not_ready(Language language, std::string_view reason);
std::string msg_check_status(Language language, std::string_view status, std::uint64_t ms);
std::string msg_target(Language language, std::string_view target);
std::string msg_github_http(Language language, std::uint16_t code);
// Chinese joins prefix and text directly; English puts ": " between them.
std::string msg_prefixed(Language language, std::string_view prefix, std::string_view text);
std::string msg_download(Language language, std::string_view amount);
std::string msg_update_check_timed_out_attempts(Language language, std::uint64_t n);
std::string msg_updated(Language language, std::string_view time);
std::string msg_tried_proxies_and_direct(Language language, std::string_view text);
std::string msg_direct_with_detail(Language language, std::string_view name,
                                   std::string_view detail);
std::string msg_prerelease_list_failed(Language language, std::string_view reason);
std::string msg_tun_session_not_ready(Language language, std::string_view status);
std::string msg_stable_available(Language language, std::string_view version);
std::string msg_dot_joined(Language language, std::string_view first, std::string_view second);
std::string msg_prerelease_available(Language language, std::string_view version);
std::string msg_update_available(Language language, std::string_view version);
std::string same_domain_exit_line(Language language, std::string_view text);

}  // namespace vantrell::core
