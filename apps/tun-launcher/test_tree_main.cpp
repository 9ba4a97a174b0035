// The launcher for the tests only (built with the tests, never installed):
// its system root is the directory its own install path hangs from, so that
// a test can build a whole install tree (root-owned, checked like the real
// one) in a temporary directory. The core, the DNS helper and the system
// tools are then those of that tree.

#include <string>
#include <string_view>

#include "client-runtime/trust/trusted.hpp"
#include "launcher.hpp"

// The programs of a test tree run as other users, with file capabilities or
// setuid, where the leak checker cannot attach to the process.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

int main(int argc, char** argv) {
  namespace trust = vantrell::runtime::trust;
  trust::InstallTree tree;
  if (auto self = trust::own_executable()) {
    for (std::string_view suffix : {trust::kLauncherPath, trust::kDnsHelperPath}) {
      if (self->size() > suffix.size() && std::string_view(*self).ends_with(suffix)) {
        tree.root = self->substr(0, self->size() - suffix.size());
        break;
      }
    }
  }
  return vantrell::launcher::launcher_main(argc, argv, tree);
}
