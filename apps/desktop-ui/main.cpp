#include "desktop-ui/startup/ui_main.hpp"

int main(int argc, char** argv) {
  return vantrell::ui::ui_main(argc, argv);
}
