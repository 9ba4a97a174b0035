// Desktop notifications against a fake notification server on a private
// session bus.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <mutex>

#include "client-runtime/platform/notifications.hpp"
#include "private_bus.hpp"
#include "run_task.hpp"

namespace vantrell::runtime {
namespace {

using testing::FakeService;
using testing::PrivateBus;

constexpr char kServerXml[] = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)xml";

class FakeServer {
 public:
  explicit FakeServer(const std::string& address) : service_(address) {
    service_.export_object("/org/freedesktop/Notifications", kServerXml,
                           [this](const std::string&, const std::string&, GVariant* parameters,
                                  GDBusMethodInvocation* invocation) {
                             std::lock_guard lock(mutex_);
                             GCharPtr text(g_variant_print(parameters, FALSE));
                             calls_.push_back(text.get());
                             if (silent_) {
                               held_.push_back(invocation);
                               return;
                             }
                             g_dbus_method_invocation_return_value(invocation,
                                                                   g_variant_new("(u)", 7u));
                           });
    owned_ = service_.own_name("org.freedesktop.Notifications");
  }
  ~FakeServer() {
    for (auto* invocation : held_)
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 0u));
  }
  bool owned() const { return owned_; }
  void set_silent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  FakeService service_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<GDBusMethodInvocation*> held_;
  bool silent_ = false;
  bool owned_ = false;
};

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }

  core::Result<void> send(NotificationSender& sender, std::string title, std::string message) {
    boost::asio::io_context io;
    return testing::run_task(io, send_notification(sender, std::move(title), std::move(message)));
  }

  PrivateBus bus;
};

TEST_F(Notifications, NotifyCarriesTheFixedArgumentsAndTheEscapedBody) {
  FakeServer server(bus.address());
  ASSERT_TRUE(server.owned());
  NotificationSender sender({bus.address(), std::chrono::seconds(30)});
  ASSERT_TRUE(send(sender, "A <b> & c", "x < y > z & <i>"));
  ASSERT_TRUE(send(sender, "", ""));
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0],
            "('Vantrell', 0, 'vantrell', 'A <b> & c', "
            "'x &lt; y &gt; z &amp; &lt;i&gt;', [], {'desktop-entry': <'vantrell'>, "
            "'urgency': <byte 0x01>, 'resident': <false>}, -1)");
  EXPECT_EQ(calls[1].substr(0, 37), "('Vantrell', 0, 'vantrell', '', '', [");
}

TEST_F(Notifications, ContentLimitsCountBytesAndRefuseBeforeAnyBusWork) {
  FakeServer server(bus.address());
  NotificationSender sender({bus.address(), std::chrono::seconds(30)});
  const std::string title_128(128, 't');
  const std::string message_2048(2048, 'm');
  std::string chinese_129;
  for (int i = 0; i < 43; ++i)
    chinese_129 += "喵";
  EXPECT_TRUE(send(sender, title_128, message_2048));
  for (const auto& [title, message] :
       std::vector<std::pair<std::string, std::string>>{{title_128 + "t", ""},
                                                        {"", message_2048 + "m"},
                                                        {chinese_129, ""},
                                                        {"", std::string(1999, 'm') + '\0'}}) {
    auto result = send(sender, title, message);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain_text(), "系统通知内容无效");
    EXPECT_EQ(result.error().code(), kNotificationInvalidCode);
  }
  EXPECT_EQ(server.calls().size(), 1u);
}

TEST_F(Notifications, FailuresNameTheirStep) {
  NotificationSender nowhere({std::string("unix:path=/nonexistent/bus"), std::chrono::seconds(30)});
  auto result = send(nowhere, "t", "m");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "无法连接桌面通知会话");
  EXPECT_EQ(result.error().code(), kNotificationNoSessionCode);
  ASSERT_NE(result.error().cause(), nullptr);

  // A bus without a notification service.
  NotificationSender sender({bus.address(), std::chrono::seconds(30)});
  result = send(sender, "t", "m");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "桌面未接受系统通知，请检查通知权限");
  EXPECT_EQ(result.error().code(), kNotificationRefusedCode);
  EXPECT_NE(result.error().chain_text().find("org.freedesktop.DBus.Error.ServiceUnknown"),
            std::string::npos)
      << result.error().chain_text();
  // The connection stays and serves the service once it is there.
  FakeServer server(bus.address());
  EXPECT_TRUE(send(sender, "t", "m"));
}

TEST_F(Notifications, AServiceThatNeverAnswersRunsIntoTheLimitAndTheNextSendGoesOn) {
  FakeServer server(bus.address());
  server.set_silent(true);
  NotificationSender sender({bus.address(), std::chrono::milliseconds(300)});
  boost::asio::io_context io;
  auto first = testing::run_task(io, send_notification(sender, "first", "m"));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().chain_text(), "系统通知服务响应超时: deadline has elapsed");
  EXPECT_EQ(first.error().code(), kNotificationTimedOutCode);
  server.set_silent(false);
  auto second = testing::run_task(io, send_notification(sender, "second", "m"));
  EXPECT_TRUE(second) << second.error().chain_text();
}

TEST_F(Notifications, ConcurrentSendsArriveInOrder) {
  FakeServer server(bus.address());
  NotificationSender sender({bus.address(), std::chrono::seconds(30)});
  boost::asio::io_context io;
  int done = 0;
  for (const char* title : {"one", "two", "three"})
    boost::asio::co_spawn(io, send_notification(sender, title, "m"),
                          [&](std::exception_ptr, core::Result<void> r) { done += r ? 1 : 0; });
  testing::wait_for([&] {
    io.run_for(std::chrono::milliseconds(50));
    return done == 3;
  });
  ASSERT_EQ(done, 3);
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(calls[0].find("'one'"), std::string::npos);
  EXPECT_NE(calls[1].find("'two'"), std::string::npos);
  EXPECT_NE(calls[2].find("'three'"), std::string::npos);
}

TEST(NotificationTexts, EnglishTranslatesTheLeadingKnownMessagesOnly) {
  struct Case {
    const char* text;
    const char* english;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"系统通知服务响应超时", "The system notification service timed out"},
           {"无法连接桌面通知会话: a: b",
            "Could not connect to the desktop notification session: a: b"},
           {"系统通知内容无效: 系统通知服务响应超时",
            "Invalid system notification: The system notification service timed out"},
           {"其他: 系统通知内容无效", "其他: 系统通知内容无效"}}) {
    EXPECT_EQ(localize_notification_error(c.text, true), c.english);
    EXPECT_EQ(localize_notification_error(c.text, false), c.text);
  }
  EXPECT_EQ(escape_notification_markup("<&>"), "&lt;&amp;&gt;");
  EXPECT_EQ(open_notification_settings().error().message(), "当前系统没有此通知设置入口");
}

}  // namespace
}  // namespace vantrell::runtime
