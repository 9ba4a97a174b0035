// vantrell-tun-launcher as installed: the fixed paths hang from the real
// system root, and nothing (arguments, environment) can move them.

#include "launcher.hpp"

int main(int argc, char** argv) {
  return vantrell::launcher::launcher_main(argc, argv, vantrell::runtime::trust::InstallTree{});
}
