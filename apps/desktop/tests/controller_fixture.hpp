#pragma once

// A controller driven the way the host drives it: a user action is turned
// into its event by the host's conversion and handed to dispatch_app_event.

#include <string>
#include <variant>

#include "desktop/host/ui_actions.hpp"
#include "harness.hpp"

namespace vantrell::desktop::test {

// What the host does with the UI's action {code, id, value}.
inline void act_on(TestHost& host, protocol::UiAction code, std::string id = {},
                   std::string value = {}) {
  ActionFlags flags;
  const ActionContext context{.profiles = &host.app.profiles};
  ActionOutcome outcome = convert_user_action(code, id, value, context, flags);
  if (auto* raise = std::get_if<RaiseEvent>(&outcome))
    host.dispatch(std::move(raise->event));
  else if (auto* submit = std::get_if<SubmitRequest>(&outcome))
    host.dispatch(BackendRequestEvent{std::move(submit->request)});
  else if (auto* direct = std::get_if<CallDirect>(&outcome);
           direct && direct->handler == DirectHandler::confirm_quit)
    host.dispatch(UiActionEvent{.code = protocol::UiAction::request_quit});
}

class Controller : public ::testing::Test {
 protected:
  Controller() : executor_(std::make_shared<RecordingExecutor>()), host_(executor_) {
    host_.give_backend();
    host_.app.window_shown = true;
  }

  void act(protocol::UiAction code, std::string id = {}, std::string value = {}) {
    act_on(host_, code, std::move(id), std::move(value));
  }

  // The names of the requests the executor was given, in order.
  std::vector<std::string> started() const { return executor_->names(); }

  // Frees the executor's slot so that the next request starts at once.
  void finish_request() { host_.reply(host_.quiet_reply()); }

  std::shared_ptr<RecordingExecutor> executor_;
  TestHost host_;
};

}  // namespace vantrell::desktop::test
