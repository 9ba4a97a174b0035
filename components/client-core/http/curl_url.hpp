#pragma once

// libcurl's URL parser behind one owner: the outside HTTP client resolves
// redirects and checks proxy addresses with it, the configuration code tells
// web addresses from file paths.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantrell::core::http {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// `text` parsed as an absolute URL with libcurl's `flags` (CURLU_*); none
// when it does not parse.
CurlUrl parse_url(std::string_view text, unsigned flags = CURLU_NON_SUPPORT_SCHEME);

// `url` with `text` applied to it, as a redirect's Location is: an absolute
// address replaces it, a relative one is resolved against it. False when
// `text` does not parse (the URL is then unchanged).
bool apply_url(CURLU* url, std::string_view text, unsigned flags = CURLU_NON_SUPPORT_SCHEME);

// One part of a parsed URL (libcurl's CURLUPART_*, with its CURLU_* flags);
// none when the URL has none.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0);

}  // namespace vantrell::core::http
