// The desktop openers against default applications of the test's own data
// directories (a recording stand-in claims text/plain and https), the
// show-window marker and the display adjustment.

#include <gtest/gtest.h>

#include <cstdlib>

#include "client-runtime/platform/openers.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime {
namespace {

namespace fs = std::filesystem;
using testing::wait_for;

// What the stand-in application was started with, one argument a line.
std::string opened() {
  const char* dir = std::getenv("VANTRELL_OPENER_RECORD_DIR");
  std::error_code ec;
  if (!dir || !fs::exists(fs::path(dir) / "opened", ec)) return {};
  return testing::read_text(fs::path(dir) / "opened");
}

TEST(Openers, OnlyHttpsAddressesWithAHostAreOpened) {
  using namespace std::string_literals;
  for (const std::string& address : {"http://example.com/"s, "https:///path"s, "https://a\0b"s})
    EXPECT_EQ(open_web_address(address).error().message(), "网页地址无效") << address;
  EXPECT_FALSE(open_web_address("not an address"));
  EXPECT_EQ(opened().find("http://example.com/"), std::string::npos);

  ASSERT_TRUE(open_web_address("https://example.com/issue?x=1"));
  EXPECT_TRUE(
      wait_for([] { return opened().find("https://example.com/issue?x=1") != std::string::npos; }));
}

TEST(Openers, AFileWithoutAnApplicationOfItsOwnOpensInTheTextEditor) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "merge.yaml";
  testing::write_text(file, "a: 1\n");
  ASSERT_TRUE(open_path_or_editor(file));
  EXPECT_TRUE(wait_for([&] { return opened().find(file.string()) != std::string::npos; }));
  EXPECT_FALSE(open_path(""));
}

TEST(Openers, TheCheckPageOpensOnlyWhatTheCheckAccepts) {
  auto refuse = [](std::string_view) -> core::Result<void> { return core::fail("refused"); };
  EXPECT_EQ(open_check_page("http://127.0.0.1:1/check/", refuse).error().message(), "refused");
  std::string checked;
  auto accept = [&](std::string_view address) -> core::Result<void> {
    checked = address;
    return {};
  };
  (void)open_check_page("http://127.0.0.1:1/check/", accept);
  EXPECT_EQ(checked, "http://127.0.0.1:1/check/report");
}

TEST(Openers, TheShowWindowMarkerIsTakenOnce) {
  testing::TempDir dir;
  testing::write_text(dir.path() / "show-window", "");
  testing::write_text(dir.path() / "show-window", "");
  EXPECT_TRUE(take_show_window_marker_in(dir.path()));
  EXPECT_FALSE(take_show_window_marker_in(dir.path()));
}

TEST(Openers, UnderWslWithADisplayWaylandIsDropped) {
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  ::unsetenv("WSL_DISTRO_NAME");
  ::unsetenv("WSL_INTEROP");
  platform_start_hook();
  EXPECT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr);
  ::setenv("WSL_INTEROP", "", 1);
  ::setenv("DISPLAY", ":0", 1);
  ::setenv("WAYLAND_SOCKET", "3", 1);
  platform_start_hook();
  EXPECT_EQ(std::getenv("WAYLAND_DISPLAY"), nullptr);
  EXPECT_EQ(std::getenv("WAYLAND_SOCKET"), nullptr);
  ::unsetenv("WSL_INTEROP");
  ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace vantrell::runtime
