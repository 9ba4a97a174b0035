// The backend start: the engine opened on the blocking pool, the control
// listener and its endpoint record, the teardown, and the failures.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>

#include "client-core/codec/json.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/storage/file_lock.hpp"
#include "desktop/application/backend_start.hpp"
#include "harness.hpp"

namespace vantrell::desktop::test {
namespace {

namespace asio = boost::asio;

// A listener double: counts binds and served listeners, fails on demand,
// and keeps the "published" endpoints in memory.
class FakeControl final : public ControlListener {
 public:
  struct Counts {
    int binds = 0;
    int served = 0;
  };

  class Bound final : public BoundControlListener {
   public:
    explicit Bound(std::shared_ptr<Counts> counts) : counts_(std::move(counts)) {}
    std::uint16_t port() const override { return 40123; }
    std::unique_ptr<runtime::ControlServer> serve(core::control::Endpoint endpoint,
                                                  std::filesystem::path endpoint_path,
                                                  const runtime::SharedEngine&) override {
      ++counts_->served;
      return std::make_unique<runtime::ControlServer>(std::move(endpoint), std::move(endpoint_path),
                                                      core::new_watched_flag().receiver);
    }

   private:
    std::shared_ptr<Counts> counts_;
  };

  core::Result<std::unique_ptr<BoundControlListener>> bind() override {
    ++counts->binds;
    if (bind_error) return std::unexpected(*bind_error);
    return std::make_unique<Bound>(counts);
  }
  core::Result<void> write_endpoint(const std::filesystem::path& data_dir,
                                    const core::control::Endpoint& endpoint) override {
    if (write_error) return std::unexpected(*write_error);
    published[data_dir] = endpoint;
    return {};
  }

  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
  std::optional<core::Error> bind_error;
  std::optional<core::Error> write_error;
  std::map<std::filesystem::path, core::control::Endpoint> published;
};

class BackendStart : public ::testing::Test {
 protected:
  // Runs the backend start task and returns its "core_ready" outcome.
  std::variant<SharedEngine, std::string> start(std::shared_ptr<ControlListener> control) {
    return start_with(files_.options(host_.pool, host_.io.get_executor(), std::move(control)));
  }

  std::variant<SharedEngine, std::string> start_with(BackendOptions options) {
    auto events = host_.run_to_end(backend_start_task(std::move(options)));
    EXPECT_EQ(events.size(), 1u);
    return std::get<CoreReady>(std::move(events.at(0))).outcome;
  }

  SharedEngine started(std::shared_ptr<ControlListener> control) {
    auto outcome = start(std::move(control));
    EXPECT_TRUE(std::holds_alternative<SharedEngine>(outcome)) << std::get<std::string>(outcome);
    return std::get<SharedEngine>(std::move(outcome));
  }

  std::shared_ptr<ControlListener> listener() { return host_.control_listener(); }

  std::filesystem::path endpoint_file() const { return files_.data() / "control.json"; }

  core::JsonValue endpoint_json() const {
    return core::parse_json_value(testing::read_text(endpoint_file())).value();
  }

  bool data_dir_free() const { return core::acquire_instance_lock(files_.data()).has_value(); }

  TestHost host_;
  BackendFiles files_;
};

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

void expect_token_form(const std::string& token) {
  ASSERT_EQ(token.size(), 64u);
  EXPECT_TRUE(std::ranges::all_of(token, is_lower_hex)) << token;
  // Counting from 1: the version digit of each UUID, then its variant digit.
  EXPECT_EQ(token[12], '4');
  EXPECT_EQ(token[44], '4');
  EXPECT_NE(std::string_view("89ab").find(token[16]), std::string_view::npos) << token;
  EXPECT_NE(std::string_view("89ab").find(token[48]), std::string_view::npos) << token;
}

TEST_F(BackendStart, PublishesTheEndpointOfTheListenerItStarted) {
  SharedEngine engine = started(listener());
  ASSERT_TRUE(std::filesystem::exists(endpoint_file()));
  struct stat info {};
  ASSERT_EQ(::stat(endpoint_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const core::JsonValue json = endpoint_json();
  const std::string token = json.find("token")->as_string();
  const auto port = json.find("port")->as_unsigned();
  EXPECT_EQ(testing::read_text(endpoint_file()),
            fmt::format(R"({{"protocol":3,"port":{},"pid":{},"owner":"gui","token":"{}"}})", port,
                        ::getpid(), token));
  expect_token_form(token);
  EXPECT_NE(port, 0u);

  // The server's network recovery monitor takes the lock for its first look
  // at once; the record is read once the lock is free.
  ASSERT_TRUE(host_.pump_until([&] { return try_lock_engine(engine).has_value(); }));
  auto guard = try_lock_engine(engine);
  ASSERT_TRUE(guard);
  ASSERT_TRUE(guard->control_server());
  EXPECT_EQ(guard->control_server()->endpoint().token, token);
  EXPECT_EQ(guard->control_server()->endpoint().port, port);
  EXPECT_FALSE(guard->control_server()->shutdown_requested().raised());
  guard.reset();

  // The port is the listener's, and it speaks the control protocol: a
  // client that reads control.json is answered "meta" by this backend.
  auto meta = host_.ask_meta(files_.data());
  ASSERT_TRUE(meta) << meta.error().chain_text();
  EXPECT_EQ(meta->owner, core::control::Owner::gui);
  EXPECT_FALSE(meta->running);
  EXPECT_EQ(meta->settings.controller_port,
            core::load_settings(files_.data()).value().controller_port);
}

TEST_F(BackendStart, DroppingTheEngineRemovesItsEndpointAndTheNextStartHasANewToken) {
  std::string first;
  std::uint16_t port = 0;
  {
    SharedEngine engine = started(listener());
    first = endpoint_json().find("token")->as_string();
    port = static_cast<std::uint16_t>(endpoint_json().find("port")->as_unsigned());
  }
  host_.settle();
  EXPECT_FALSE(std::filesystem::exists(endpoint_file()));
  EXPECT_FALSE(accepts_connections(port)) << "the listener closed with the engine";
  EXPECT_TRUE(data_dir_free());
  SharedEngine again = started(listener());
  const std::string second = endpoint_json().find("token")->as_string();
  expect_token_form(second);
  EXPECT_NE(first, second);
}

TEST_F(BackendStart, ANewerBackendsEndpointIsLeftInPlace) {
  {
    SharedEngine engine = started(listener());
    auto rewritten = endpoint_json();
    rewritten.as_object()["token"] = std::string(64, 'a');
    testing::write_text(endpoint_file(), core::encode_json(rewritten).value());
  }
  ASSERT_TRUE(std::filesystem::exists(endpoint_file()));
  EXPECT_EQ(endpoint_json().find("token")->as_string(), std::string(64, 'a'));
}

TEST_F(BackendStart, ASecondStartOnTheSameEngineKeepsOneListener) {
  auto control = std::make_shared<FakeControl>();
  SharedEngine engine = started(control);
  EXPECT_EQ(control->counts->binds, 1);
  auto out = host_.collect(Task::from_future(
      start_control_server(engine, core::control::Owner::gui, control, &host_.pool),
      [](core::Result<void> done) -> AppEvent {
        return ExitFinished{done ? std::nullopt : std::optional(done.error().message())};
      }));
  ASSERT_TRUE(host_.pump_until([&] { return out->ended; }));
  EXPECT_FALSE(std::get<ExitFinished>(out->events.at(0)).error);
  EXPECT_EQ(control->counts->binds, 1);
  EXPECT_EQ(control->counts->served, 1);
  EXPECT_EQ(control->published.size(), 1u);
}

enum class Failing { data_dir, bind, write };

struct FailureCase {
  std::string name;
  Failing step;
  std::string cause;
};

class BackendStartFailure : public BackendStart,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BackendStartFailure, ReportsTheWholeChainAndLeavesNothingRunning) {
  const FailureCase& c = GetParam();
  auto control = std::make_shared<FakeControl>();
  BackendOptions options = files_.options(host_.pool, host_.io.get_executor(), control);
  switch (c.step) {
    case Failing::data_dir:
      options.open_data_dir = [] {
        return core::Result<std::filesystem::path>(
            std::unexpected(core::Error("无法确定应用数据目录")));
      };
      break;
    case Failing::bind:
      control->bind_error = core::Error("Address already in use (os error 98)");
      break;
    case Failing::write:
      control->write_error =
          core::Error("Permission denied (os error 13)").context("保存文件失败：control.json");
      break;
  }
  auto outcome = start_with(std::move(options));
  ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
  EXPECT_EQ(std::get<std::string>(outcome), "初始化失败：" + c.cause);
  EXPECT_EQ(control->counts->served, 0) << "nothing was started";
  EXPECT_TRUE(control->published.empty());
  EXPECT_TRUE(data_dir_free()) << "the engine was released";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BackendStartFailure,
    ::testing::Values(FailureCase{"data_directory", Failing::data_dir, "无法确定应用数据目录"},
                      FailureCase{"bind", Failing::bind, "Address already in use (os error 98)"},
                      FailureCase{"endpoint_write", Failing::write,
                                  "保存文件失败：control.json: Permission denied (os error 13)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vantrell::desktop::test
