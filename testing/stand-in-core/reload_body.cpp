#include "reload_body.hpp"

// Boost.JSON built into this program (it is header-only on request); only
// this file includes its sources.
#include <boost/json/src.hpp>

namespace stand_in {

namespace {

// The member `key` as text: empty when missing, none when not a string.
std::optional<std::string> text_member(const boost::json::object& object, std::string_view key) {
  const boost::json::value* member = object.if_contains(key);
  if (!member) return std::string();
  const boost::json::string* text = member->if_string();
  if (!text) return std::nullopt;
  return std::string(text->data(), text->size());
}

}  // namespace

std::optional<ReloadBody> read_reload_body(std::string_view body) {
  boost::system::error_code ec;
  boost::json::value parsed = boost::json::parse(body, ec);
  if (ec) return std::nullopt;
  const boost::json::object* object = parsed.if_object();
  if (!object) return std::nullopt;
  auto payload = text_member(*object, "payload");
  auto path = text_member(*object, "path");
  if (!payload || !path) return std::nullopt;
  return ReloadBody{std::move(*payload), std::move(*path)};
}

}  // namespace stand_in
