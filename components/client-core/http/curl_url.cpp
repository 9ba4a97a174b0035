#include "client-core/http/curl_url.hpp"

namespace vantrell::core::http {

CurlUrl parse_url(std::string_view text, unsigned flags) {
  CurlUrl url(curl_url());
  if (!url || !apply_url(url.get(), text, flags)) return nullptr;
  return url;
}

bool apply_url(CURLU* url, std::string_view text, unsigned flags) {
  const std::string owned(text);
  return curl_url_set(url, CURLUPART_URL, owned.c_str(), flags) == CURLUE_OK;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* out = nullptr;
  if (curl_url_get(url, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

}  // namespace vantrell::core::http
