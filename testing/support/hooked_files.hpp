#pragma once

// A TransactionFiles that numbers every file operation (from 1) and asks a
// hook before running it on the real file system. The hook can let the
// operation run, make it fail, or stop the process there. The ready-made
// hooks make the Nth operation fail once, or make it and every later one
// fail, which is what a process that died at step N leaves behind (nothing
// after that step reaches the disk, not even the clean-up of a dropped
// transaction).

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client-core/storage/transaction_files.hpp"

namespace vantrell::core::test_support {

class HookedFiles final : public TransactionFiles {
 public:
  // Called before operation number `step`; an error replaces the operation.
  using Hook = std::function<std::optional<Error>(std::size_t step, std::string_view operation,
                                                  const std::filesystem::path& path)>;

  explicit HookedFiles(Hook hook, TransactionFiles& real = system_transaction_files())
      : hook_(std::move(hook)), real_(real) {}

  // The Nth operation fails with EIO; the others run.
  static HookedFiles failing_once_at(std::size_t n) {
    return HookedFiles([n](std::size_t step, std::string_view, const std::filesystem::path&) {
      return step == n ? std::optional<Error>(injected()) : std::nullopt;
    });
  }

  // From the Nth operation on, nothing reaches the disk.
  static HookedFiles crashing_at(std::size_t n) {
    return HookedFiles([n](std::size_t step, std::string_view, const std::filesystem::path&) {
      return step >= n ? std::optional<Error>(injected()) : std::nullopt;
    });
  }

  static Error injected() { return Error::from_errno(EIO).context("injected failure"); }

  std::size_t steps() const { return steps_; }
  // Whether the hook refused at least one operation.
  bool refused() const { return refused_; }

  Result<std::optional<FileKind>> status(const std::filesystem::path& path) override {
    if (auto e = ask("status", path)) return std::unexpected(std::move(*e));
    return real_.status(path);
  }
  Result<void> create_directories(const std::filesystem::path& dir) override {
    if (auto e = ask("create_directories", dir)) return std::unexpected(std::move(*e));
    return real_.create_directories(dir);
  }
  Result<std::filesystem::path> create_private_directory(const std::filesystem::path& parent,
                                                         std::string_view prefix) override {
    if (auto e = ask("create_private_directory", parent)) return std::unexpected(std::move(*e));
    return real_.create_private_directory(parent, prefix);
  }
  Result<void> copy_private_file(const std::filesystem::path& source,
                                 const std::filesystem::path& dest) override {
    if (auto e = ask("copy_private_file", dest)) return std::unexpected(std::move(*e));
    return real_.copy_private_file(source, dest);
  }
  Result<void> write_private_file(const std::filesystem::path& dest,
                                  std::string_view bytes) override {
    if (auto e = ask("write_private_file", dest)) return std::unexpected(std::move(*e));
    return real_.write_private_file(dest, bytes);
  }
  Result<void> write_file_atomic(const std::filesystem::path& path,
                                 std::string_view bytes) override {
    if (auto e = ask("write_file_atomic", path)) return std::unexpected(std::move(*e));
    return real_.write_file_atomic(path, bytes);
  }
  Result<TempFile> copy_to_temp_file(const std::filesystem::path& source,
                                     const std::filesystem::path& dir) override {
    if (auto e = ask("copy_to_temp_file", source)) return std::unexpected(std::move(*e));
    return real_.copy_to_temp_file(source, dir);
  }
  Result<void> persist_temp_file(TempFile file, const std::filesystem::path& target) override {
    if (auto e = ask("persist_temp_file", target)) {
      // A process that died here would leave the temporary file behind; it
      // never replaces anything, so deleting it changes nothing that matters.
      return std::unexpected(std::move(*e));
    }
    return real_.persist_temp_file(std::move(file), target);
  }
  Result<bool> remove_file(const std::filesystem::path& path) override {
    if (auto e = ask("remove_file", path)) return std::unexpected(std::move(*e));
    return real_.remove_file(path);
  }
  Result<void> sync_directory(const std::filesystem::path& dir) override {
    if (auto e = ask("sync_directory", dir)) return std::unexpected(std::move(*e));
    return real_.sync_directory(dir);
  }
  Result<void> remove_tree(const std::filesystem::path& dir) override {
    if (auto e = ask("remove_tree", dir)) return std::unexpected(std::move(*e));
    return real_.remove_tree(dir);
  }
  Result<std::optional<FileDescriptor>> open_for_reading(
      const std::filesystem::path& path) override {
    if (auto e = ask("open_for_reading", path)) return std::unexpected(std::move(*e));
    return real_.open_for_reading(path);
  }
  Result<std::string> read_up_to(const FileDescriptor& file, std::size_t limit) override {
    if (auto e = ask("read_up_to", {})) return std::unexpected(std::move(*e));
    return real_.read_up_to(file, limit);
  }

 private:
  std::optional<Error> ask(std::string_view operation, const std::filesystem::path& path) {
    auto refusal = hook_(++steps_, operation, path);
    if (refusal) refused_ = true;
    return refusal;
  }

  Hook hook_;
  TransactionFiles& real_;
  std::size_t steps_ = 0;
  bool refused_ = false;
};

}  // namespace vantrell::core::test_support
