// The profiles page's dialogs through the event entry: the import draft, the
// profile edit dialog and the file chooser for either. Typed work is never
// dropped without the pending question; empty required fields never reach
// the backend.

#include <gtest/gtest.h>

#include "controller_fixture.hpp"
#include "desktop/application/labels.hpp"
#include "desktop/application/profile_dialogs.hpp"
#include "presentation_fixture.hpp"

namespace vantrell::desktop::test {
namespace {

using protocol::UiAction;

// Answers every chooser with what the test put in `answer`; counts the
// choosers it was asked for.
class FakeChooser final : public FileChooser {
 public:
  FileChosen answer{};
  int opened = 0;
  std::optional<FilePurpose> purpose{};

  boost::asio::awaitable<FileChosen> choose_file(FilePurpose asked, core::Language,
                                                 bool for_profile_dialog) override {
    ++opened;
    purpose = asked;
    FileChosen chosen = answer;
    chosen.for_profile_dialog = for_profile_dialog;
    co_return chosen;
  }
};

class ProfileDialogs : public Controller {
 protected:
  ProfileDialogs() {
    host_.app.services.files = chooser_;
    host_.app.profiles = {profile("direct", "默认直连", "", true),
                          profile("p1", "Home", "https://a.test/s"), profile("p2", "Local", "")};
  }

  void accept() { host_.dispatch(ConfirmationAnswered{true}); }
  void dismiss() { host_.dispatch(ConfirmationAnswered{false}); }

  std::uint8_t question() const {
    return host_.app.pending_confirmation ? host_.app.pending_confirmation->action.kind : 0;
  }

  template <class R>
  const R* sent() const {
    if (executor_->inputs.empty()) return nullptr;
    return std::get_if<R>(&executor_->inputs.back().request);
  }

  std::shared_ptr<FakeChooser> chooser_ = std::make_shared<FakeChooser>();
};

TEST_F(ProfileDialogs, ImportSendsTheNameAsTypedAndTheSourceTrimmed) {
  act(UiAction::close_subscription_draft);
  ASSERT_TRUE(host_.app.draft_open);
  act(UiAction::profile_dialog_field, "  ");
  act(UiAction::set_subscription_source, " \t ");
  act(UiAction::profile_event_20);
  EXPECT_TRUE(started().empty()) << "a blank source is no source";

  act(UiAction::set_subscription_source, "  https://b.test/sub \n");
  act(UiAction::profile_event_20);
  const auto* import = sent<request::ImportSubscription>();
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(import->name, "  ") << "the backend judges the name";
  EXPECT_EQ(import->source, "https://b.test/sub");
  EXPECT_TRUE(host_.app.draft_open) << "the reply closes it";
}

TEST_F(ProfileDialogs, ClosingATypedDraftAsksAndAnEmptyOneClosesAtOnce) {
  act(UiAction::close_subscription_draft);
  act(UiAction::profile_dialog_field, "Work");
  host_.dispatch(UiActionEvent{.code = UiAction::close_subscription_draft, .flag = false});
  EXPECT_EQ(question(), kConfirmDiscardImportDraft);
  EXPECT_TRUE(host_.app.draft_open);

  dismiss();
  EXPECT_TRUE(host_.app.draft_open);
  EXPECT_EQ(host_.app.draft_name, "Work") << "dismissing keeps the typed name";

  host_.dispatch(UiActionEvent{.code = UiAction::close_subscription_draft, .flag = false});
  accept();
  EXPECT_FALSE(host_.app.draft_open);
  EXPECT_TRUE(host_.app.draft_name.empty());

  act(UiAction::close_subscription_draft);
  host_.dispatch(UiActionEvent{.code = UiAction::close_subscription_draft, .flag = false});
  EXPECT_FALSE(host_.app.pending_confirmation);
  EXPECT_FALSE(host_.app.draft_open);
}

TEST_F(ProfileDialogs, TheEditDialogOpensOnlyForAnEditableProfile) {
  act(UiAction::open_profile_editor, "direct");
  EXPECT_FALSE(host_.app.profile_dialog) << "the built-in profile is not edited here";
  act(UiAction::open_profile_editor, "missing");
  EXPECT_FALSE(host_.app.profile_dialog);

  act(UiAction::open_profile_editor, "p1");
  ASSERT_TRUE(host_.app.profile_dialog);
  EXPECT_EQ(host_.app.profile_dialog->name, "Home");
  EXPECT_EQ(host_.app.profile_dialog->initial_source, "https://a.test/s");
  EXPECT_EQ(host_.host.focused, std::vector<std::string>{"profile-edit-name"});
}

struct DialogSaveCase {
  std::string name;
  std::string profile;
  std::string typed_name;
  std::string typed_source;
  // None: refused with the dialog's error.
  std::optional<request::SaveProfile> sent;
};

class ProfileSave : public ProfileDialogs, public ::testing::WithParamInterface<DialogSaveCase> {};

TEST_P(ProfileSave, RequiredFieldsAreCheckedBeforeAnythingIsSent) {
  const DialogSaveCase& c = GetParam();
  act(UiAction::open_profile_editor, c.profile);
  act(UiAction::set_profile_name, c.typed_name);
  act(UiAction::set_profile_dialog_source, c.typed_source);
  act(UiAction::profile_event_30);
  ASSERT_TRUE(host_.app.profile_dialog) << "the dialog waits for the reply";
  if (!c.sent) {
    EXPECT_TRUE(started().empty());
    EXPECT_EQ(host_.app.profile_dialog->error,
              label_profile_name_source_required(core::Language::chinese));
    return;
  }
  const auto* save = sent<request::SaveProfile>();
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->id, c.sent->id);
  EXPECT_EQ(save->name, c.sent->name);
  EXPECT_EQ(save->source, c.sent->source);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileSave,
    ::testing::Values(DialogSaveCase{"trimmed", "p1", " Office ", " https://c.test/s ",
                                     request::SaveProfile{"p1", "Office", "https://c.test/s"}},
                      DialogSaveCase{"no_source_stays_none", "p2", "Local 2", "  ",
                                     request::SaveProfile{"p2", "Local 2", ""}},
                      DialogSaveCase{"source_cleared", "p1", "Home", " ", std::nullopt},
                      DialogSaveCase{"name_cleared", "p1", "\t", "https://a.test/s", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(ProfileDialogs, ASecondSaveWhileTheFirstWaitsDoesNothing) {
  host_.dispatch(BackendRequestEvent{request::Refresh{}});
  ASSERT_FALSE(host_.app.action_running) << "a refresh is no action";
  act(UiAction::open_profile_editor, "p1");
  act(UiAction::set_profile_name, "Office");
  act(UiAction::profile_event_30);
  ASSERT_EQ(host_.app.queued_requests.size(), 1u);
  EXPECT_TRUE(profile_save_pending(host_.app));
  act(UiAction::profile_event_30);
  EXPECT_EQ(host_.app.queued_requests.size(), 1u);

  act(UiAction::close_profile_dialog);
  EXPECT_TRUE(host_.app.profile_dialog) << "closing waits for the save too";
  EXPECT_FALSE(host_.app.pending_confirmation);
}

TEST_F(ProfileDialogs, ClosingAChangedDialogAsksAndAnUnchangedOneClosesAtOnce) {
  act(UiAction::open_profile_editor, "p1");
  act(UiAction::set_profile_name, " Home  ");
  act(UiAction::close_profile_dialog);
  EXPECT_FALSE(host_.app.profile_dialog) << "surrounding space is no change";

  act(UiAction::open_profile_editor, "p1");
  act(UiAction::set_profile_dialog_source, "https://new.test/s");
  act(UiAction::close_profile_dialog);
  EXPECT_EQ(question(), kConfirmCloseProfileDialog);
  dismiss();
  ASSERT_TRUE(host_.app.profile_dialog);
  EXPECT_EQ(host_.app.profile_dialog->source, "https://new.test/s");

  act(UiAction::close_profile_dialog);
  accept();
  EXPECT_FALSE(host_.app.profile_dialog);
  EXPECT_TRUE(started().empty());
}

TEST_F(ProfileDialogs, AChosenFileFillsTheDraftKeepingATypedName) {
  chooser_->answer.path = std::filesystem::path("/home/u/subs/Work Proxies.yaml");
  act(UiAction::seasonal_choice, "false");
  EXPECT_TRUE(host_.app.draft_open) << "choosing a file opens the draft";
  EXPECT_EQ(chooser_->purpose, FilePurpose::subscription);
  EXPECT_EQ(host_.app.draft_name, "Work Proxies");
  EXPECT_EQ(host_.app.draft_source, "/home/u/subs/Work Proxies.yaml");
  EXPECT_FALSE(host_.app.file_dialog_open);

  act(UiAction::profile_dialog_field, "Mine");
  chooser_->answer.path = std::filesystem::path("/tmp/other.yml");
  act(UiAction::seasonal_choice, "false");
  EXPECT_EQ(host_.app.draft_name, "Mine");
  EXPECT_EQ(host_.app.draft_source, "/tmp/other.yml");
}

TEST_F(ProfileDialogs, AFileNameThatIsNoTextIsMadeText) {
  chooser_->answer.path = std::filesystem::path("/tmp/a\xff\xfe.yaml");
  act(UiAction::seasonal_choice, "false");
  EXPECT_EQ(host_.app.draft_name, "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(ProfileDialogs, AFileForADialogThatClosedOrChangedIsDropped) {
  chooser_->answer.path = std::filesystem::path("/tmp/p1.yaml");
  act(UiAction::open_profile_editor, "p1");
  act(UiAction::seasonal_choice, "true");
  ASSERT_TRUE(host_.app.profile_dialog);
  EXPECT_EQ(host_.app.profile_dialog->source, "/tmp/p1.yaml");
  EXPECT_FALSE(host_.app.draft_open);

  // The answer arrives after the dialog was reopened for another profile.
  host_.app.file_dialog_open = true;
  host_.app.file_dialog_profile = "p1";
  act(UiAction::open_profile_editor, "p2");
  host_.dispatch(
      FileChosen{.path = std::filesystem::path("/tmp/late.yaml"), .for_profile_dialog = true});
  EXPECT_EQ(host_.app.profile_dialog->source, "") << "p2 keeps its own source";
  EXPECT_FALSE(host_.app.file_dialog_open);
}

TEST_F(ProfileDialogs, AChooserErrorIsAnErrorNoticeAndACancelChangesNothing) {
  chooser_->answer.error = "无法打开系统文件选择器：无门户；也可直接填写 YAML 路径。";
  act(UiAction::seasonal_choice, "false");
  EXPECT_TRUE(host_.app.notice_error);
  EXPECT_EQ(host_.app.notice_text, *chooser_->answer.error);
  EXPECT_FALSE(host_.app.file_dialog_open);

  chooser_->answer = FileChosen{};
  act(UiAction::profile_dialog_field, "kept");
  act(UiAction::seasonal_choice, "false");
  EXPECT_EQ(host_.app.draft_name, "kept");
  EXPECT_TRUE(host_.app.draft_source.empty());
}

TEST_F(ProfileDialogs, OneChooserAtATime) {
  host_.app.file_dialog_open = true;
  act(UiAction::seasonal_choice, "false");
  EXPECT_EQ(chooser_->opened, 0);
  host_.app.file_dialog_open = false;
  host_.app.action_running = true;
  act(UiAction::seasonal_choice, "false");
  EXPECT_EQ(chooser_->opened, 0);
}

}  // namespace
}  // namespace vantrell::desktop::test
