#pragma once

// The core's own check of a generated configuration, before it replaces
// runtime/config.yaml or is loaded into a running core: the text goes into a
// candidate file and the packaged core runs in its test mode on it
// ("-t -d RUNTIME_DIR -f CANDIDATE"). It never touches the running core.
//
// The candidate file holds the controller secret and the subscription's
// credentials, so it is created in the runtime directory (private to the
// user), as a new file (O_EXCL, never an existing name), readable by its
// owner only (0600), and removed whatever the outcome.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/error/error.hpp"
#include "client-core/runtime/logging.hpp"
#include "client-runtime/process/child_process.hpp"

namespace vantrell::runtime {

// What the capture of a validation run keeps of each stream: its first 64 KiB.
inline constexpr std::size_t kValidationOutputLimit = 64 * 1024;
inline constexpr std::size_t kValidationReadSize = 4 * 1024;
inline constexpr std::chrono::milliseconds kValidationTimeLimit{30'000};
// The refusal message keeps the last 2048 characters of the core's output.
inline constexpr std::size_t kCoreErrorDetailChars = 2048;

struct ValidationOutput {
  WaitStatus status;
  std::string stdout_bytes;  // at most kValidationOutputLimit bytes
  std::string stderr_bytes;  // likewise
};

// Waits for the child to end while draining both of its pipes (4 KiB reads;
// the first 64 KiB of each stream kept, the rest read and dropped), so that
// a child that prints without end never blocks on a full pipe and never
// grows our memory. Done when the child has ended and both streams are at
// their end; the first failure ends it: a pipe the child lacks or that
// fails to read ("无法读取校验输出" for standard output, "无法读取校验错误输出"
// for standard error, over the read error), or the failure of the wait.
// Takes the pipes from `child`. No time limit of its own: the caller bounds
// it, and the child must outlive it.
boost::asio::awaitable<core::Result<ValidationOutput>> capture_validation_output(
    ChildProcess& child);

// `text` with every occurrence of `secret` replaced by "[密钥]" (left to right,
// without overlaps); an empty secret masks nothing.
std::string mask_controller_secret(std::string_view text, std::string_view secret);

// The core's output as an error detail: trimmed of white space at both ends,
// its last 2048 characters; "内核未返回错误详情" when nothing is left.
std::string core_error_detail(std::string_view output);

// What the check needs of the engine.
struct CoreValidationContext {
  // Holds the packaged core `mihomo`.
  std::filesystem::path resources_dir;
  // The controller secret, masked in what the core printed. Sensitive.
  std::string secret;
  // The lines of a refusal go here, each behind "[配置校验] ".
  core::ClientLog log;
  // The candidate file is written there when given (it can be large);
  // otherwise on the calling thread.
  core::BlockingPool* blocking_pool = nullptr;
  // The bound of the wait for the core (a seam for tests).
  std::chrono::milliseconds time_limit = kValidationTimeLimit;
};

// Has the packaged core check `text` with `runtime_dir` as its home
// directory. Failures, each as the outermost message:
//   the candidate file's system error;
//   "安装包内核缺失，请重新安装" / "安装包内核不是有效文件";
//   "无法启动内核校验程序：" + the resources directory (over the system error);
//   "无法读取校验输出" / "无法读取校验错误输出" (over the read error);
//   "内核配置校验超时" after the time limit (the core is killed);
//   with `global_override_mode`, a refusal is only
//   "内核拒绝全局覆写，请检查规则和规则集配置";
//   otherwise "mihomo 配置校验失败（" + exit status + "）：\n" + the detail of
//   the core's output (secret masked), whose non-blank lines also go to the
//   client log.
boost::asio::awaitable<core::Result<void>> validate_config(CoreValidationContext context,
                                                           std::filesystem::path runtime_dir,
                                                           std::string text,
                                                           bool global_override_mode);

// Removes the candidate files that checks which never finished left in
// `runtime_dir` (the process was killed during the check): regular files of
// this user named ".candidate-" + six characters from A-Z, a-z, 0-9 +
// ".yaml". Only the holder of instance.lock may call it, when no check of its
// own runs. Returns how many were removed; what cannot be removed stays.
std::size_t remove_stale_candidates(const std::filesystem::path& runtime_dir);

}  // namespace vantrell::runtime
