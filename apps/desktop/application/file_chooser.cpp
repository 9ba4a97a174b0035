// The desktop's file chooser behind the controller's FileChooser: the XDG
// desktop portal, spoken on a GLib thread of its own that starts with the
// first chooser.

#include <mutex>

#include "desktop-shell/portal/file_chooser.hpp"
#include "desktop/application/services.hpp"

namespace vantrell::desktop {

namespace {

FileChosen chosen_of(shell::FileChooserResult result) {
  FileChosen chosen{.for_profile_dialog = result.target};
  if (auto* picked = std::get_if<shell::chooser_outcome::Picked>(&result.outcome)) {
    chosen.path = std::move(picked->path);
  } else if (auto* failed = std::get_if<shell::chooser_outcome::PickerFailed>(&result.outcome)) {
    chosen.error = std::move(failed->message);
  }
  return chosen;
}

boost::asio::awaitable<FileChosen> portal_choice(std::shared_ptr<runtime::GlibThread> thread,
                                                 shell::FileChooserRequest request) {
  co_return chosen_of(co_await shell::open_file_chooser(*thread, request));
}

class PortalFileChooser final : public FileChooser {
 public:
  boost::asio::awaitable<FileChosen> choose_file(FilePurpose purpose, core::Language language,
                                                 bool for_profile_dialog) override {
    const shell::FileChooserRequest request{
        .language = language,
        .purpose = purpose == FilePurpose::theme_pack ? shell::ChooserPurpose::theme_pack
                                                      : shell::ChooserPurpose::subscription_yaml,
        .target = for_profile_dialog};
    return portal_choice(thread(), request);
  }

 private:
  std::shared_ptr<runtime::GlibThread> thread() {
    std::call_once(started_,
                   [this] { thread_ = std::make_shared<runtime::GlibThread>("file-chooser"); });
    return thread_;
  }

  std::once_flag started_;
  std::shared_ptr<runtime::GlibThread> thread_;
};

}  // namespace

std::shared_ptr<FileChooser> desktop_file_chooser() {
  return std::make_shared<PortalFileChooser>();
}

}  // namespace vantrell::desktop
