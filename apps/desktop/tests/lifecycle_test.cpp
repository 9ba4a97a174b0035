// Quitting through the event entry: at once when nothing typed would be
// lost, else only after the user accepts the pending question.

#include <gtest/gtest.h>

#include "controller_fixture.hpp"
#include "desktop/application/lifecycle.hpp"

namespace vantrell::desktop::test {
namespace {

using protocol::UiAction;

class Quitting : public Controller {
 protected:
  void accept() { host_.dispatch(ConfirmationAnswered{true}); }
};

TEST_F(Quitting, WithNothingUnsavedTheProgramQuitsAtOnce) {
  host_.app.latency.all_test_running = true;
  host_.app.selected_connection = "c1";
  act(UiAction::request_quit);
  EXPECT_TRUE(host_.app.quitting);
  EXPECT_TRUE(host_.host.exit_requested);
  EXPECT_FALSE(host_.app.pending_confirmation);
  EXPECT_FALSE(host_.app.latency.all_test_running) << "the host's own work stops";
  EXPECT_FALSE(host_.app.selected_connection);
}

TEST_F(Quitting, ADialogDifferingOnlyInSurroundingSpaceIsNotUnsaved) {
  host_.app.profiles.push_back(
      core::Profile{.id = "p1", .name = "Home", .source = "https://a.test/s"});
  host_.app.profile_dialog =
      ProfileDialog{.id = "p1", .name = " Home ", .source = "https://a.test/s\t"};
  act(UiAction::request_quit);
  EXPECT_TRUE(host_.host.exit_requested);
}

struct UnsavedCase {
  std::string name;
  std::function<void(Application&)> edit;
};

class UnsavedWork : public Quitting, public ::testing::WithParamInterface<UnsavedCase> {};

TEST_P(UnsavedWork, QuittingAsksFirstAndQuitsOnlyWhenAccepted) {
  GetParam().edit(host_.app);
  act(UiAction::request_quit);
  ASSERT_TRUE(host_.app.pending_confirmation);
  EXPECT_EQ(host_.app.pending_confirmation->action.kind, kConfirmQuit);
  EXPECT_FALSE(host_.app.quitting);
  EXPECT_FALSE(host_.host.exit_requested);

  host_.dispatch(ConfirmationAnswered{false});
  EXPECT_FALSE(host_.app.pending_confirmation);
  EXPECT_FALSE(host_.app.quitting) << "dismissing keeps the program and the edits";

  act(UiAction::request_quit);
  host_.app.action_running = true;
  accept();
  EXPECT_FALSE(host_.app.quitting) << "accepting waits while an action runs";
  ASSERT_TRUE(host_.app.pending_confirmation);
  host_.app.action_running = false;
  accept();
  EXPECT_TRUE(host_.app.quitting);
  EXPECT_TRUE(host_.host.exit_requested);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, UnsavedWork,
    ::testing::Values(UnsavedCase{"import_draft",
                                  [](Application& app) {
                                    app.draft_open = true;
                                    app.draft_source = "https://a.test/s";
                                  }},
                      UnsavedCase{"rule_editor",
                                  [](Application& app) {
                                    app.rules_page.editor =
                                        RuleEditor{.raw = "DOMAIN,a.test,DIRECT"};
                                  }},
                      UnsavedCase{"rules_draft",
                                  [](Application& app) {
                                    app.rules_page.draft.custom.push_back(core::CustomRule{});
                                  }},
                      UnsavedCase{"changed_profile_dialog",
                                  [](Application& app) {
                                    app.profile_dialog =
                                        ProfileDialog{.name = "New", .source = "https://b.test"};
                                  }}),
    [](const auto& info) { return info.param.name; });

TEST_F(Quitting, ASecondQuitWhileQuittingDoesNothing) {
  EXPECT_FALSE(quit_application(host_.app).is_none());
  EXPECT_TRUE(quit_application(host_.app).is_none());
}

}  // namespace
}  // namespace vantrell::desktop::test
