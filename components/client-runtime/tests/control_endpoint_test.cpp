// The control endpoint record control.json: written private and compact,
// read back, and refused in every form that cannot be relied on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include <fmt/format.h>

#include "client-runtime/control/endpoint.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime {
namespace {

namespace fs = std::filesystem;
namespace control = core::control;
using ::testing::HasSubstr;

const std::string kToken(64, 'a');

std::string record_text(std::string_view protocol, std::string_view port, std::string_view token,
                        std::string_view extra = "") {
  return fmt::format(R"({{"protocol":{},"port":{},"pid":42,"owner":"daemon","token":"{}"{}}})",
                     protocol, port, token, extra);
}

class EndpointFile : public ::testing::Test {
 protected:
  fs::path path() const { return endpoint_path(dir_.path()); }

  void write(const std::string& text,
             fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    testing::write_text(path(), text);
    fs::permissions(path(), mode);
  }

  std::string refusal() {
    auto read = read_endpoint(dir_.path());
    if (read && *read) return "accepted";
    if (read) return "none";
    return read.error().chain_text();
  }

  testing::TempDir dir_;
};

TEST_F(EndpointFile, WrittenPrivateAndCompactThenReadBack) {
  control::Endpoint endpoint{new_control_token(), 3, 4242, 40001, control::Owner::gui};
  ASSERT_TRUE(write_endpoint(dir_.path(), endpoint));
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(testing::read_text(path()),
            fmt::format(R"({{"protocol":3,"port":40001,"pid":4242,"owner":"gui","token":"{}"}})",
                        endpoint.token));
  EXPECT_EQ(read_endpoint(dir_.path()).value(), endpoint);
}

TEST_F(EndpointFile, NoRecordIsNoBackground) {
  auto read = read_endpoint(dir_.path());
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
}

TEST(ControlToken, SixtyFourLowerCaseHexDigitsFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    std::string token = new_control_token();
    EXPECT_TRUE(is_control_token(token));
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 16u);
}

struct ContentCase {
  const char* name;
  std::string text;
  std::string expected;  // "accepted", a message, or a prefix of the JSON error
};

class EndpointContent : public EndpointFile, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(EndpointContent, ReadsOrRefuses) {
  write(GetParam().text);
  EXPECT_THAT(refusal(), ::testing::StartsWith(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointContent,
    ::testing::Values(
        ContentCase{"Valid", record_text("3", "40000", kToken), "accepted"},
        ContentCase{"UpperCaseToken", record_text("3", "40000", std::string(64, 'F')), "accepted"},
        ContentCase{"ExtraKey", record_text("3", "40000", kToken, R"(,"x":1)"), "accepted"},
        ContentCase{"ExactlyFourKiB",
                    record_text("3", "40000", kToken) +
                        std::string(4096 - record_text("3", "40000", kToken).size(), ' '),
                    "accepted"},
        ContentCase{"Empty", "", "EOF while parsing a value"},
        ContentCase{"NotJson", "hello", "expected value"},
        ContentCase{"MissingToken", R"({"protocol":3,"port":1,"pid":2,"owner":"gui"})",
                    "missing field `token`"},
        ContentCase{"OtherProtocol", record_text("2", "40000", kToken),
                    std::string(kProtocolIncompatible)},
        ContentCase{"PortZero", record_text("3", "0", kToken), std::string(kProtocolIncompatible)},
        ContentCase{"ShortToken", record_text("3", "40000", std::string(63, 'a')),
                    std::string(kProtocolIncompatible)},
        ContentCase{"LongToken", record_text("3", "40000", std::string(65, 'a')),
                    std::string(kProtocolIncompatible)},
        ContentCase{"NonHexToken", record_text("3", "40000", std::string(63, 'a') + "g"),
                    std::string(kProtocolIncompatible)},
        ContentCase{"TooLarge",
                    record_text("3", "40000", kToken) +
                        std::string(4097 - record_text("3", "40000", kToken).size(), ' '),
                    std::string(kEndpointInvalid)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndpointFile, OpenToGroupOrOthersIsRefused) {
  for (fs::perms extra : {fs::perms::group_read, fs::perms::others_read, fs::perms::group_write,
                          fs::perms::others_exec}) {
    write(record_text("3", "40000", kToken),
          fs::perms::owner_read | fs::perms::owner_write | extra);
    EXPECT_EQ(refusal(), kEndpointNotPrivate);
  }
}

TEST_F(EndpointFile, ForeignOwnerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the file to another user needs root";
  write(record_text("3", "40000", kToken));
  ASSERT_EQ(::chown(path().c_str(), 65534, 65534), 0);
  EXPECT_EQ(refusal(), kEndpointNotPrivate);
}

TEST_F(EndpointFile, OnlyARegularFileIsRead) {
  // A symbolic link to a valid record: the open refuses to follow it.
  const fs::path target = dir_.path() / "elsewhere.json";
  testing::write_text(target, record_text("3", "40000", kToken));
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(target, path());
  EXPECT_THAT(refusal(), HasSubstr("os error"));
  fs::remove(path());

  // A directory and a FIFO (the read must not wait on it).
  fs::create_directory(path());
  EXPECT_EQ(refusal(), kEndpointInvalid);
  fs::remove(path());
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
  EXPECT_EQ(refusal(), kEndpointInvalid);
}

TEST_F(EndpointFile, WithdrawnOnlyWithItsOwnToken) {
  control::Endpoint ours{new_control_token(), 3, 1, 40000, control::Owner::gui};
  ASSERT_TRUE(write_endpoint(dir_.path(), ours));
  withdraw_endpoint(path(), new_control_token());
  EXPECT_TRUE(fs::exists(path()));
  withdraw_endpoint(path(), ours.token);
  EXPECT_FALSE(fs::exists(path()));
  withdraw_endpoint(path(), ours.token);  // nothing there: nothing happens
}

}  // namespace
}  // namespace vantrell::runtime
