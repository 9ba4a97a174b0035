// The rules around the control protocol's two messages: the token check,
// the request body, the reply of a failed command with its typed parts and
// the secret masked, the 32 MiB reply limit, and the reading of a reply on
// the client's side.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "client-core/config/runtime_config.hpp"
#include "client-runtime/control/client.hpp"
#include "client-runtime/control/messages.hpp"

namespace vantrell::runtime {
namespace {

namespace control = core::control;

const std::string kMessageToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

control::Endpoint endpoint() {
  return control::Endpoint{kMessageToken, 3, 1, 40000, control::Owner::gui};
}

struct TokenCase {
  const char* name;
  std::uint32_t protocol;
  std::string token;
  bool accepted;
};

class Authorization : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Authorization, OnlyTheExactTokenAndProtocolPass) {
  control::Request request{GetParam().protocol, GetParam().token, control::command::Meta{}};
  EXPECT_EQ(authorize_request(request, endpoint()), GetParam().accepted);
}

std::string changed_at(std::size_t index) {
  std::string token = kMessageToken;
  token[index] = token[index] == '0' ? '1' : '0';
  return token;
}

std::string upper_case(std::string token) {
  for (char& c : token)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return token;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Authorization,
    ::testing::Values(TokenCase{"Exact", 3, kMessageToken, true},
                      TokenCase{"FirstCharacterChanged", 3, changed_at(0), false},
                      TokenCase{"LastCharacterChanged", 3, changed_at(63), false},
                      TokenCase{"Empty", 3, "", false},
                      TokenCase{"UpperCase", 3, upper_case(kMessageToken), false},
                      TokenCase{"OneTooLong", 3, kMessageToken + "0", false},
                      TokenCase{"OneTooShort", 3, kMessageToken.substr(0, 63), false},
                      TokenCase{"OlderProtocol", 2, kMessageToken, false},
                      TokenCase{"NewerProtocol", 4, kMessageToken, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestBody, OnlyUtf8JsonOfARequest) {
  const std::string good = R"({"protocol":3,"token":"t","operation":{"command":"meta"}})";
  EXPECT_TRUE(decode_request(good));
  // Bad UTF-8 inside a member that the reader skips is refused all the same.
  EXPECT_FALSE(decode_request(R"({"protocol":3,"token":"t","x":")"
                              "\xff"
                              R"(","operation":["meta"]})"));
  EXPECT_FALSE(decode_request(""));
  EXPECT_FALSE(decode_request(good + " x"));
}

TEST(FrameLength, BigEndian) {
  EXPECT_EQ(frame_length(0x01020304), (std::array<unsigned char, 4>{1, 2, 3, 4}));
  EXPECT_EQ(read_frame_length({0x00, 0x80, 0x00, 0x00}), CONTROL_COMMAND_LIMIT);
}

// --- replies of failed commands -----------------------------------------------------------

TEST(FailedCommandReply, SecretMaskedInTheWholeChain) {
  core::Error error = core::Error("密钥 s3cret 无效").context("操作 s3cret 失败");
  auto reply = failed_command_reply(error, "s3cret", false);
  EXPECT_EQ(reply.error, "操作 [密钥] 失败: 密钥 [密钥] 无效");
  EXPECT_EQ(encode_reply(reply).value(),
            R"({"result":null,"error":"操作 [密钥] 失败: 密钥 [密钥] 无效"})");
}

TEST(FailedCommandReply, TypedPartsTravel) {
  // A failed apply: its rollback outcome as `yaml_error`, its stage and I/O
  // failure as `yaml_details` for the YAML document commands only.
  core::Error apply = core::apply_failure(1, 0, core::Error::from_errno(ENOSPC));
  auto plain = failed_command_reply(apply, "x", false);
  EXPECT_EQ(plain.yaml_error, core::YamlError(core::RollbackOutcome::files_failed));
  EXPECT_FALSE(plain.yaml_details);
  auto detailed = failed_command_reply(apply, "x", true);
  ASSERT_TRUE(detailed.yaml_details);
  EXPECT_EQ(detailed.yaml_details->stage, core::ApplyStage::reload);
  ASSERT_TRUE(detailed.yaml_details->io);
  EXPECT_EQ(detailed.yaml_details->io->os_code, ENOSPC);

  core::Error syntax =
      core::Error("全局覆写 YAML 格式错误 · 3:7").with_payload(core::SyntaxLocation{3, 7});
  EXPECT_EQ(failed_command_reply(syntax, "x", false).yaml_error,
            core::YamlError(core::SyntaxLocation{3, 7}));

  core::Error io = core::Error::from_errno(EACCES).context("无法读取");
  auto io_reply = failed_command_reply(io, "x", true);
  ASSERT_TRUE(io_reply.yaml_details);
  EXPECT_FALSE(io_reply.yaml_details->stage);
  EXPECT_EQ(io_reply.yaml_details->io->kind, "PermissionDenied");
  EXPECT_FALSE(failed_command_reply(io, "x", false).yaml_details);
}

TEST(ReplyLimit, ExactlyThirtyTwoMiBIsSentOneByteMoreIsReplaced) {
  const std::string overhead = R"({"result":"","error":null})";
  control::OutgoingReply reply{
      core::JsonValue(std::string(CONTROL_REPLY_LIMIT - overhead.size(), 'a')), std::nullopt,
      std::nullopt, std::nullopt};
  auto text = encode_reply(reply);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), CONTROL_REPLY_LIMIT);

  reply.result = core::JsonValue(std::string(CONTROL_REPLY_LIMIT - overhead.size() + 1, 'a'));
  EXPECT_EQ(encode_reply(reply).value(),
            R"({"result":null,"error":"结果超过 32 MiB，请缩小查询范围"})");
}

TEST(ReplyShutdown, OnlyAnObjectWithShutdownTrue) {
  core::JsonValue::Object yes;
  yes.insert_or_assign("shutdown", core::JsonValue(true));
  core::JsonValue::Object no;
  no.insert_or_assign("shutdown", core::JsonValue(false));
  EXPECT_TRUE(result_requests_shutdown(DispatchResult(core::JsonValue(yes))));
  EXPECT_FALSE(result_requests_shutdown(DispatchResult(core::JsonValue(no))));
  EXPECT_FALSE(result_requests_shutdown(DispatchResult(core::JsonValue(true))));
  EXPECT_FALSE(result_requests_shutdown(DispatchResult(control::Poll{})));
}

// --- replies as the client reads them --------------------------------------------------------

template <class T>
std::string decode_error(std::string_view body) {
  auto r = decode_reply<T>(body);
  return r ? std::string("accepted") : r.error().chain_text();
}

TEST(ReplyDecoding, ResultForms) {
  EXPECT_TRUE(decode_reply<control::NullResult>(R"({"result":null,"error":null})"));
  auto none = decode_reply<std::optional<control::Nodes>>(R"({"result":null,"error":null})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_THAT(decode_error<control::Meta>(R"({"result":null,"error":null})"),
              ::testing::StartsWith("invalid type: null, expected struct Meta"));
  EXPECT_THAT(decode_error<control::NullResult>(R"({"result":{},"error":null})"),
              ::testing::StartsWith("invalid type: map, expected unit"));
  EXPECT_THAT(decode_error<control::NullResult>(""), ::testing::StartsWith("EOF while parsing"));
  auto lines = decode_reply<std::vector<std::string>>(R"({"result":["a","b"],"error":null})");
  EXPECT_EQ(lines.value(), (std::vector<std::string>{"a", "b"}));
}

TEST(ReplyDecoding, ErrorsKeepTheirKind) {
  EXPECT_EQ(decode_error<core::JsonValue>(R"({"result":null,"error":"订阅不存在"})"), "订阅不存在");

  auto syntax = decode_reply<core::JsonValue>(
      R"({"result":null,"error":"ignored","yaml_error":{"syntax":{"line":3,"column":7}}})");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().chain_text(), "全局覆写 YAML 格式错误 · 3:7");
  EXPECT_EQ(*syntax.error().payload<core::SyntaxLocation>(), (core::SyntaxLocation{3, 7}));

  auto detailed = decode_reply<core::JsonValue>(
      R"({"result":null,"error":"ignored","yaml_error":{"syntax":{"line":3,"column":7}},)"
      R"("yaml_details":{"stage":"health_check","io":null}})");
  ASSERT_FALSE(detailed);
  EXPECT_EQ(detailed.error().message(), "重载后的内核健康检查失败");
  ASSERT_NE(detailed.error().cause(), nullptr);
  EXPECT_EQ(detailed.error().cause()->message(), "全局覆写 YAML 格式错误 · 3:7");
  EXPECT_NE(detailed.error().payload<core::FailureDetails>(), nullptr);

  auto recovery = decode_reply<core::JsonValue>(
      R"({"result":null,"error":"ignored","yaml_error":{"recovery":"runtime_failed"}})");
  ASSERT_FALSE(recovery);
  EXPECT_EQ(recovery.error().message(), "原运行配置恢复失败，请检查内核运行状态");
  EXPECT_EQ(*recovery.error().payload<core::RollbackOutcome>(),
            core::RollbackOutcome::runtime_failed);
}

}  // namespace
}  // namespace vantrell::runtime
