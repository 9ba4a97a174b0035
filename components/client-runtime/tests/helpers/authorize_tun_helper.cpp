// The desktop program's --authorize-tun mode for the tests' install trees:
// installed as <root>/opt/vantrell/vantrell, its system root is the one its
// own path hangs from. Run as root by the stand-in pkexec.

#include <string>
#include <string_view>
#include <vector>

#include "client-runtime/trust/trusted.hpp"
#include "client-runtime/tun/authorize_helper.hpp"

// Run through a setuid stand-in, where the leak checker cannot attach.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

int main(int argc, char** argv) {
  namespace runtime = vantrell::runtime;
  runtime::TunHost host;
  auto self = runtime::trust::own_executable();
  constexpr std::string_view suffix = runtime::trust::kDesktopProgramPath;
  if (self && std::string_view(*self).ends_with(suffix))
    host.tree.root = self->substr(0, self->size() - suffix.size());
  const std::vector<std::string> args(argv + 1, argv + argc);
  return runtime::authorize_tun_helper(args, host) == runtime::HelperMode::done ? 0 : 2;
}
