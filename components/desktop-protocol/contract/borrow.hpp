#pragma once

#include <cstdint>

namespace vantrell::protocol {

// Borrow state of a cell that one thread reads and writes: free, shared by a
// number of readers, or held by one writer. A conflicting borrow is a
// programming error and stops the program; nothing here is synchronised.
class BorrowFlag {
 public:
  bool writing() const { return state_ < 0; }
  bool reading() const { return state_ > 0; }

  // Shared borrow; stops the program while a writer holds the cell.
  void acquire_shared();
  // Shared borrow unless a writer holds the cell.
  bool try_acquire_shared();
  void release_shared() { --state_; }

  // Exclusive borrow; stops the program while anyone else holds the cell.
  void acquire_exclusive();
  void release_exclusive() { state_ = 0; }

 private:
  std::int64_t state_ = 0;  // > 0 readers, -1 writer
};

[[noreturn]] void borrow_conflict(const char* what);

class SharedBorrow {
 public:
  explicit SharedBorrow(BorrowFlag& flag) : flag_(&flag) { flag_->acquire_shared(); }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  ~SharedBorrow() { flag_->release_shared(); }

 private:
  BorrowFlag* flag_;
};

class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(BorrowFlag& flag) : flag_(&flag) { flag_->acquire_exclusive(); }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ~ExclusiveBorrow() { flag_->release_exclusive(); }

 private:
  BorrowFlag* flag_;
};

}  // namespace vantrell::protocol
