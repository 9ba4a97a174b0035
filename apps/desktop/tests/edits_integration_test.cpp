// The user's edits end to end: UI actions through the host's conversion and
// the event entry, the requests executed by the engine of a real data
// directory, the stand-in core running, and what the backend stored read
// back from the data directory.

#include <gtest/gtest.h>

#include <stdlib.h>

#include "client-core/config/profile_index.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/storage/data_dir.hpp"
#include "controller_fixture.hpp"
#include "desktop/application/backend_start.hpp"
#include "desktop/application/rule_editing.hpp"

namespace vantrell::desktop::test {
namespace {

using protocol::UiAction;

constexpr std::string_view kSubscription =
    "mode: rule\n"
    "proxies: []\n"
    "proxy-groups:\n"
    "  - {name: 节点, type: select, proxies: [DIRECT]}\n"
    "rules:\n"
    "  - DOMAIN-SUFFIX,imported.test,节点\n"
    "  - MATCH,节点\n";

class EditsEndToEnd : public ::testing::Test {
 protected:
  EditsEndToEnd() : host_(engine_request_executor(std::make_shared<FakePlatform>())) {
    ::setenv("VANTRELL_DATA_DIR", files_.data().c_str(), 1);
  }
  ~EditsEndToEnd() override { ::unsetenv("VANTRELL_DATA_DIR"); }

  // Starts the backend as the host does and waits for the core.
  void SetUp() override {
    BackendOptions options =
        files_.options(host_.pool, host_.io.get_executor(), host_.control_listener());
    options.open_data_dir = [] { return core::open_data_dir(); };
    host_.app.request_running = true;
    host_.app.action_running = true;
    host_.app.window_shown = true;
    host_.start(backend_start_task(std::move(options)));
    ASSERT_TRUE(host_.pump_until([&] { return host_.app.core_running || host_.app.start_error; },
                                 std::chrono::seconds(60)));
    ASSERT_FALSE(host_.app.start_error) << *host_.app.start_error;
    settle_requests();
  }

  void act(UiAction code, std::string id = {}, std::string value = {}) {
    act_on(host_, code, std::move(id), std::move(value));
  }

  // Waits until no request runs or waits.
  void settle_requests() {
    ASSERT_TRUE(host_.pump_until(
        [&] { return !host_.app.request_running && host_.app.queued_requests.empty(); },
        std::chrono::seconds(60)));
  }

  const core::Profile* profile_named(std::string_view name) const {
    const auto found = std::ranges::find(host_.app.profiles, name, &core::Profile::name);
    return found == host_.app.profiles.end() ? nullptr : &*found;
  }

  std::string notice() const { return host_.app.notice_error ? host_.app.notice_text : ""; }

  BackendFiles files_;
  TestHost host_;
};

TEST_F(EditsEndToEnd, ASubscriptionFileIsImportedThenRenamed) {
  const auto file = files_.data().parent_path() / "work.yaml";
  testing::write_text(file, std::string(kSubscription));

  act(UiAction::close_subscription_draft);
  act(UiAction::set_subscription_source, " " + file.string() + " ");
  act(UiAction::profile_dialog_field, "Work");
  act(UiAction::profile_event_20);
  settle_requests();
  EXPECT_EQ(notice(), "");
  EXPECT_FALSE(host_.app.draft_open) << "a successful import closes the draft";
  EXPECT_TRUE(host_.app.draft_source.empty());
  const core::Profile* imported = profile_named("Work");
  ASSERT_NE(imported, nullptr);
  const std::string id = imported->id;

  act(UiAction::open_profile_editor, id);
  ASSERT_TRUE(host_.app.profile_dialog);
  act(UiAction::set_profile_name, " Office ");
  act(UiAction::set_profile_dialog_source, " ");
  act(UiAction::profile_event_30);
  EXPECT_FALSE(host_.app.profile_dialog->error.empty()) << "a source cannot be cleared";
  EXPECT_FALSE(host_.app.request_running);

  act(UiAction::set_profile_dialog_source, file.string());
  act(UiAction::profile_event_30);
  settle_requests();
  EXPECT_EQ(notice(), "");
  EXPECT_FALSE(host_.app.profile_dialog) << "the reply to the save closes it";
  ASSERT_NE(profile_named("Office"), nullptr);
  EXPECT_EQ(profile_named("Office")->id, id);

  const auto stored = core::load_profiles_index(files_.data(), false);
  ASSERT_TRUE(stored) << stored.error().chain_text();
  EXPECT_TRUE(std::ranges::any_of(
      *stored, [&](const core::Profile& p) { return p.id == id && p.name == "Office"; }));
}

TEST_F(EditsEndToEnd, TheMixedPortIsCheckedThenAppliedAndStored) {
  const std::uint16_t before = host_.app.settings.mixed_port;
  act(UiAction::set_mixed_port_input, "70000");
  act(UiAction::save_ports);
  EXPECT_FALSE(host_.app.request_running) << "a bad port is not sent";
  EXPECT_EQ(host_.app.notice_text, "端口必须为 1–65535 的整数");

  act(UiAction::dismiss_notice);
  const std::uint16_t port = testing::free_port();
  act(UiAction::set_mixed_port_input, " +" + std::to_string(port) + " ");
  act(UiAction::save_ports);
  settle_requests();
  EXPECT_EQ(notice(), "");
  EXPECT_NE(before, port);
  EXPECT_EQ(host_.app.settings.mixed_port, port);
  EXPECT_EQ(core::load_settings(files_.data()).value().mixed_port, port);
  EXPECT_TRUE(host_.app.core_running) << "the core runs on with the new port";
}

TEST_F(EditsEndToEnd, ARuleIsAddedEditedMovedRemovedAndSaved) {
  act(UiAction::navigate_page, "4");
  settle_requests();
  const RulesPage& page = host_.app.rules_page;
  ASSERT_TRUE(page.snapshot) << notice();
  ASSERT_FALSE(page.rows.empty());
  const std::string profile = page.snapshot->profile_id;

  // A rule at the top, then edited in the form view.
  act(UiAction::new_rule);
  act(UiAction::set_rule_payload, "first.test");
  act(UiAction::add_rule_to_draft);
  ASSERT_FALSE(page.editor) << page.editor->error;
  const std::string first = page.selected_key.value();
  act(UiAction::edit_rule);
  act(UiAction::set_rule_kind, "DOMAIN-SUFFIX");
  act(UiAction::set_rule_payload, "edited.test");
  act(UiAction::add_rule_to_draft);
  ASSERT_FALSE(page.editor) << page.editor->error;

  // A second one below it, which the first is then moved under, and which
  // is removed again.
  act(UiAction::new_rule);
  act(UiAction::set_rule_editor_text_view, "true");
  act(UiAction::set_rule_raw, "DOMAIN,second.test,REJECT");
  act(UiAction::set_rule_position_field, "2");
  act(UiAction::add_rule_to_draft);
  ASSERT_FALSE(page.editor) << page.editor->error;
  const std::string second = page.selected_key.value();
  EXPECT_EQ(page.rows[0].id, first);
  EXPECT_EQ(page.rows[1].id, second);
  act(UiAction::select_rule, first);
  act(UiAction::move_rule_to, "1");
  EXPECT_EQ(page.rows[0].id, second);
  EXPECT_EQ(page.rows[1].id, first);
  act(UiAction::select_rule, second);
  act(UiAction::delete_rule);
  EXPECT_EQ(page.rows[0].id, first);

  act(UiAction::apply_rule_changes);
  settle_requests();
  EXPECT_EQ(notice(), "");
  EXPECT_FALSE(draft_changed(page)) << "the saved draft is the new baseline";
  ASSERT_EQ(page.baseline.custom.size(), 1u);
  EXPECT_EQ(page.baseline.custom[0].rule, "DOMAIN-SUFFIX,edited.test,DIRECT");
  EXPECT_EQ(page.rows[0].id, first);

  const core::Settings stored = core::load_settings(files_.data()).value();
  const auto rules = stored.rule_profiles.find(profile);
  ASSERT_NE(rules, stored.rule_profiles.end());
  ASSERT_EQ(rules->second.custom.size(), 1u);
  EXPECT_EQ(rules->second.custom[0].rule, "DOMAIN-SUFFIX,edited.test,DIRECT");
  EXPECT_TRUE(rules->second.custom[0].enabled);
  const std::string runtime_config = testing::read_text(files_.data() / "runtime" / "config.yaml");
  EXPECT_NE(runtime_config.find("DOMAIN-SUFFIX,edited.test,DIRECT"), std::string::npos)
      << "the running core's configuration carries the rule";
  EXPECT_EQ(runtime_config.find("second.test"), std::string::npos);
}

}  // namespace
}  // namespace vantrell::desktop::test
