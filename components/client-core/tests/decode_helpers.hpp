#pragma once

// Short forms for tables of JSON readings: the message of a failed decode,
// or the decoded value (a failure is reported and a default returned).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "client-core/codec/ip_address.hpp"
#include "client-core/codec/json.hpp"

namespace vantrell::core::test_support {

// "accepted", or the decode error's message without its position.
template <class T>
std::string message_of(std::string_view text) {
  auto r = decode_json<T>(text);
  return r ? std::string("accepted") : r.error().message;
}

template <class T>
T decoded(std::string_view text) {
  auto r = decode_json<T>(text);
  EXPECT_TRUE(r) << text << ": " << r.error().text();
  return r.value_or(T{});
}

// The address written as `text`; a text that is no address is reported.
inline IpAddress ip(std::string_view text) {
  auto address = IpAddress::parse(text);
  EXPECT_TRUE(address) << text;
  return address.value_or(IpAddress{});
}

}  // namespace vantrell::core::test_support
