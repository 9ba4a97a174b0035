#include "desktop-protocol/contract/borrow.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vantrell::protocol {

void borrow_conflict(const char* what) {
  std::fprintf(stderr, "vantrell: borrow conflict: %s\n", what);
  std::abort();
}

void BorrowFlag::acquire_shared() {
  if (!try_acquire_shared()) borrow_conflict("read while the cell is being written");
}

bool BorrowFlag::try_acquire_shared() {
  if (state_ < 0) return false;
  if (state_ == std::numeric_limits<std::int64_t>::max()) borrow_conflict("reader count overflow");
  ++state_;
  return true;
}

void BorrowFlag::acquire_exclusive() {
  if (state_ != 0) borrow_conflict("write while the cell is borrowed");
  state_ = -1;
}

}  // namespace vantrell::protocol
