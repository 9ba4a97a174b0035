// The settings inputs the host checks itself: a bad number is reported where
// it was typed and nothing reaches the backend; a good one is sent in its
// request. The exclusions sub-page, the window size inputs and the geodata
// button through the same event entry.

#include <gtest/gtest.h>

#include "client-core/config/fake_ip_exclusions.hpp"
#include "controller_fixture.hpp"
#include "desktop/application/host_tasks.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/settings_edits.hpp"
#include "desktop/application/typed_input.hpp"

namespace vantrell::desktop::test {
namespace {

using protocol::UiAction;

// Texts that are no number for any input.
const std::vector<std::string> kNoNumber{"",     "   ",   "+",   "-",
                                         "-1",   "7 890", "1_0", "0x10",
                                         "１２", "8080a", "+-1", "18446744073709551616"};

TEST(NumberText, ReadsTrimmedUnsignedDecimalsWithAnOptionalPlus) {
  EXPECT_EQ(read_number_text(" 7890\t", 65535), 7890u);
  EXPECT_EQ(read_number_text("+8080", 65535), 8080u);
  EXPECT_EQ(read_number_text("\u30000042\u3000", 65535), 42u) << "ideographic space is space";
  EXPECT_EQ(read_number_text("65535", 65535), 65535u);
  EXPECT_FALSE(read_number_text("65536", 65535));
  EXPECT_EQ(read_number_text_as<std::uint16_t>("0"), 0u);
  for (const std::string& text : kNoNumber)
    EXPECT_FALSE(read_number_text(text, std::numeric_limits<std::uint64_t>::max())) << text;
}

// One number input with its save action, request and message.
struct NumberInput {
  std::string name;
  std::string Application::*field;
  UiAction set;
  UiAction save;
  std::string invalid_message;
  std::vector<std::string> accepted;
  std::vector<std::string> refused;
  std::function<std::uint64_t(const BackendRequest&)> sent;
};

class NumberInputs : public Controller, public ::testing::WithParamInterface<NumberInput> {};

TEST_P(NumberInputs, ABadValueIsReportedAndNothingIsSent) {
  const NumberInput& input = GetParam();
  std::vector<std::string> refused = kNoNumber;
  refused.insert(refused.end(), input.refused.begin(), input.refused.end());
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    clear_notice(host_.app);
    act(input.set, text);
    act(input.save);
    EXPECT_TRUE(started().empty()) << "nothing reaches the backend";
    EXPECT_TRUE(host_.app.notice_visible);
    EXPECT_TRUE(host_.app.notice_error);
    EXPECT_EQ(host_.app.notice_text, input.invalid_message);
    EXPECT_EQ(host_.app.*input.field, text);
  }
}

TEST_P(NumberInputs, AGoodValueIsSentAndTheInputKeepsItsText) {
  const NumberInput& input = GetParam();
  for (const std::string& text : input.accepted) {
    SCOPED_TRACE(text);
    executor_->inputs.clear();
    act(input.set, text);
    act(input.save);
    ASSERT_EQ(executor_->inputs.size(), 1u);
    EXPECT_EQ(input.sent(executor_->inputs.front().request),
              read_number_text(text, std::numeric_limits<std::uint64_t>::max()).value());
    EXPECT_FALSE(host_.app.notice_error);
    EXPECT_EQ(host_.app.*input.field, text) << "the typed text stays";
    finish_request();
  }
}

template <class R, class F>
std::function<std::uint64_t(const BackendRequest&)> field_of(F field) {
  return [field](const BackendRequest& request) -> std::uint64_t {
    const R* r = std::get_if<R>(&request);
    return r ? static_cast<std::uint64_t>(r->*field) : ~0ull;
  };
}

INSTANTIATE_TEST_SUITE_P(
    Settings, NumberInputs,
    ::testing::Values(
        NumberInput{"mixed_port",
                    &Application::port_input,
                    UiAction::set_mixed_port_input,
                    UiAction::save_ports,
                    "端口必须为 1–65535 的整数",
                    {" 7890 ", "+8080", "1", "65535"},
                    {"0", "65536", "4294967296"},
                    field_of<request::SetMixedPort>(&request::SetMixedPort::port)},
        NumberInput{"delay_interval",
                    &Application::latency_interval_input,
                    UiAction::set_latency_interval_input,
                    UiAction::save_latency_interval,
                    "请输入 0–1440 分钟，0 表示关闭定时测速",
                    {"0", "1440", " +30"},
                    {"1441", "4294967296"},
                    field_of<request::SetDelayInterval>(&request::SetDelayInterval::minutes)},
        NumberInput{
            "subscription_interval",
            &Application::subscription_interval_input,
            UiAction::set_subscription_interval_input,
            UiAction::save_subscription_interval,
            "请输入 0–10080 分钟，0 表示关闭订阅自动更新",
            {"0", "10080"},
            {"10081"},
            field_of<request::SetSubscriptionInterval>(&request::SetSubscriptionInterval::minutes)},
        NumberInput{
            "update_interval",
            &Application::update_interval_input,
            UiAction::set_update_interval_input,
            UiAction::save_update_interval,
            "请输入 0–10080 分钟，0 表示关闭自动检查更新",
            {"0", "10080"},
            {"10081"},
            field_of<request::SetUpdateCheckInterval>(&request::SetUpdateCheckInterval::minutes)}),
    [](const auto& info) { return info.param.name; });

class Exclusions : public Controller {
 protected:
  Exclusions() {
    host_.app.settings.dns_override = true;
    act(UiAction::show_fake_ip_exclusions, "true");
  }

  const request::AddFakeIpExclusions* added() const {
    if (executor_->inputs.empty()) return nullptr;
    return std::get_if<request::AddFakeIpExclusions>(&executor_->inputs.back().request);
  }
};

TEST_F(Exclusions, TypedEntriesAreCheckedThenSentAndTheInputEmptied) {
  act(UiAction::set_exclusion_input, " a.example.com,\n+.b.example.org ,A.example.com");
  act(UiAction::submit_fake_ip_exclusions);
  ASSERT_NE(added(), nullptr);
  EXPECT_EQ(added()->domains, (std::vector<std::string>{"a.example.com", "+.b.example.org"}));
  EXPECT_TRUE(host_.app.exclusion_input.empty());
  EXPECT_TRUE(host_.app.exclusion_error.empty());
}

struct ExclusionCase {
  std::string name;
  std::function<void(Application&)> setup;
  std::string typed;
  std::string error_prefix;
};

class RefusedExclusions : public Exclusions, public ::testing::WithParamInterface<ExclusionCase> {};

TEST_P(RefusedExclusions, TheErrorStaysOnTheSubPageWithTheTypedText) {
  const ExclusionCase& c = GetParam();
  c.setup(host_.app);
  act(UiAction::set_exclusion_input, c.typed);
  act(UiAction::submit_fake_ip_exclusions);
  EXPECT_TRUE(started().empty());
  EXPECT_FALSE(host_.app.exclusion_error.empty());
  EXPECT_TRUE(host_.app.exclusion_error.starts_with(c.error_prefix)) << host_.app.exclusion_error;
  EXPECT_EQ(host_.app.exclusion_input, c.typed);
  EXPECT_FALSE(host_.app.notice_visible) << "no notice: the error is on the sub-page";

  act(UiAction::set_exclusion_input, c.typed + " ");
  EXPECT_TRUE(host_.app.exclusion_error.empty()) << "typing clears it";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedExclusions,
    ::testing::Values(
        ExclusionCase{"dns_override_off",
                      [](Application& app) { app.settings.dns_override = false; }, "a.example.com",
                      "请先开启 DNS 覆盖"},
        ExclusionCase{"nothing_typed", [](Application&) {}, " , ,\n\n", "请输入要排除的域名"},
        ExclusionCase{
            "already_stored",
            [](Application& app) { app.settings.fake_ip_exclusions.push_back("a.example.com"); },
            "A.EXAMPLE.COM, localhost", "这些排除项已存在"},
        ExclusionCase{"malformed", [](Application&) {}, "a.example.com, not a name!", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(Exclusions, RemovingAndRestoringAreCheckedFirst) {
  host_.app.settings.fake_ip_exclusions.push_back("a.example.com");
  act(UiAction::remove_fake_ip_exclusion, "not-listed.example.com");
  EXPECT_FALSE(host_.app.exclusion_error.empty());
  EXPECT_TRUE(started().empty());

  act(UiAction::remove_fake_ip_exclusion, "a.example.com");
  EXPECT_TRUE(host_.app.exclusion_error.empty());
  EXPECT_EQ(started(), std::vector<std::string>{"RemoveFakeIpExclusion"});
  finish_request();

  host_.app.settings.dns_override = false;
  act(UiAction::restore_fake_ip_exclusions);
  EXPECT_EQ(host_.app.exclusion_error, "请先开启 DNS 覆盖");
  host_.app.settings.dns_override = true;
  act(UiAction::restore_fake_ip_exclusions);
  EXPECT_TRUE(host_.app.exclusion_error.empty());
  EXPECT_EQ(started().back(), "RestoreFakeIpExclusions");

  act(UiAction::set_exclusion_input, "typed");
  act(UiAction::show_fake_ip_exclusions, "false");
  EXPECT_FALSE(host_.app.exclusions_open);
  EXPECT_TRUE(host_.app.exclusion_input.empty()) << "closing drops the typed text";
}

class WindowSizeInputs : public Controller {
 protected:
  static constexpr WindowId kWindow = 3;
  WindowSizeInputs() { host_.host.window = kWindow; }

  void wait(std::chrono::milliseconds step) {
    host_.clock->advance(step);
    host_.settle();
  }

  // The sizes of the resize commands the window was sent.
  std::vector<std::pair<float, float>> resizes() const {
    std::vector<std::pair<float, float>> out;
    for (const WindowCommand& command : host_.host.commands)
      if (command.code == 5) out.emplace_back(command.width, command.height);
    return out;
  }
};

TEST_F(WindowSizeInputs, SmallSizesGrowToTheMinimumAfterThePause) {
  act(UiAction::settings_appearance_112, "799");
  act(UiAction::settings_window_size, " 300 ");
  EXPECT_TRUE(host_.app.window_resize_pending);
  EXPECT_TRUE(resizes().empty()) << "nothing before the pause";
  wait(kWindowSizeSettingDelay);
  EXPECT_EQ(resizes(), (std::vector<std::pair<float, float>>{{800.0f, 450.0f}}));
}

TEST_F(WindowSizeInputs, OnlyTheLatestOfQuickEditsResizesTheWindow) {
  act(UiAction::settings_window_size, "700");
  for (const char* width : {"1", "10", "100", "1000", "1024"})
    act(UiAction::settings_appearance_112, width);
  wait(kWindowSizeSettingDelay);
  EXPECT_EQ(resizes(), (std::vector<std::pair<float, float>>{{1024.0f, 700.0f}}));
}

TEST_F(WindowSizeInputs, AnUnusableSizeAppliesNothing) {
  act(UiAction::settings_window_size, "700");
  for (const char* width : {"16385", "0", "", "-5", "１０２４"}) {
    SCOPED_TRACE(width);
    act(UiAction::settings_appearance_112, width);
    EXPECT_FALSE(host_.app.window_resize_pending);
    EXPECT_EQ(host_.app.window_width_input, width) << "the text stays as typed";
  }
  wait(kWindowSizeSettingDelay);
  EXPECT_TRUE(resizes().empty());
}

TEST_F(WindowSizeInputs, ResetRestoresTheDefaultSizeAtOnce) {
  act(UiAction::settings_appearance_112, "1300");
  act(UiAction::settings_action_114);
  EXPECT_EQ(host_.app.window_width_input, "950");
  EXPECT_EQ(host_.app.window_height_input, "700");
  EXPECT_EQ(resizes(), (std::vector<std::pair<float, float>>{{950.0f, 700.0f}}));
  wait(kWindowSizeSettingDelay);
  EXPECT_EQ(resizes().size(), 1u) << "the earlier edit is stale";
}

class FakeGeodata final : public GeodataService {
 public:
  int starts = 0;
  bool by_user = false;
  Task start_geodata_update(SharedEngine, bool started_by_user) override {
    ++starts;
    by_user = started_by_user;
    return Task::none();
  }
};

struct GeodataCase {
  std::string name;
  std::function<void(Application&)> block;
};

class GeodataButton : public Controller, public ::testing::WithParamInterface<GeodataCase> {
 protected:
  GeodataButton() { host_.app.services.geodata = geodata_; }
  std::shared_ptr<FakeGeodata> geodata_ = std::make_shared<FakeGeodata>();
};

TEST_F(GeodataButton, StartsOneUpdateAtATime) {
  act(UiAction::settings_action_119);
  EXPECT_EQ(geodata_->starts, 1);
  EXPECT_TRUE(geodata_->by_user);
  EXPECT_TRUE(host_.app.geodata_running);
  act(UiAction::settings_action_119);
  EXPECT_EQ(geodata_->starts, 1);
}

TEST_P(GeodataButton, DoesNothingWhileBlocked) {
  GetParam().block(host_.app);
  act(UiAction::settings_action_119);
  EXPECT_EQ(geodata_->starts, 0);
  EXPECT_FALSE(host_.app.geodata_running);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, GeodataButton,
    ::testing::Values(
        GeodataCase{"request_outstanding", [](Application& app) { app.request_running = true; }},
        GeodataCase{"protection_switching", [](Application& app) { app.protection_switch = 1; }},
        GeodataCase{"update_installing", [](Application& app) { app.update.installing = true; }},
        GeodataCase{"installer_running",
                    [](Application& app) { app.update.installer_running = true; }},
        GeodataCase{"no_backend", [](Application& app) { app.backend.reset(); }},
        GeodataCase{"quitting", [](Application& app) { app.quitting = true; }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vantrell::desktop::test
