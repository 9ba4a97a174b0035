// The program of a link check: every object of the library under check is
// linked in beside this empty entry point (see vantrell_link_check).
int main() {
  return 0;
}
