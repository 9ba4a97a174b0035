#include "client-runtime/engine/validation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/storage/file_descriptor.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/text/unicode.hpp"
#include "client-runtime/engine/core_paths.hpp"
#include "client-runtime/process/output_text.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
using core::Error;
using core::Result;

namespace {

constexpr std::string_view kCheckPrefix = "[配置校验] ";
constexpr std::string_view kSecretMask = "[密钥]";

// --- the candidate file -----------------------------------------------------

constexpr std::string_view kCandidatePrefix = ".candidate-";
constexpr std::string_view kCandidateSuffix = ".yaml";
constexpr std::size_t kCandidateRandomChars = 6;

// A new file ".candidate-XXXXXX.yaml" in `dir` holding `text`, readable and
// writable by its owner only. Never opens an existing file (nor follows a
// planted link); on failure nothing is left behind.
Result<std::filesystem::path> write_candidate(const std::filesystem::path& dir,
                                              const std::string& text) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path path =
        dir / (std::string(kCandidatePrefix) + core::random_name_chars(kCandidateRandomChars) +
               std::string(kCandidateSuffix));
    core::FileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.valid() && errno == EEXIST) continue;
    if (!file.valid()) return std::unexpected(Error::from_errno(errno));
    // The umask may have taken bits away, never added any; make it exact.
    Result<void> written;
    if (::fchmod(file.get(), 0600) != 0) written = std::unexpected(Error::from_errno(errno));
    if (written) written = core::write_all(file.get(), text);
    if (Result<void> closed = file.close(); !closed && written) written = std::move(closed);
    if (!written) {
      ::unlink(path.c_str());
      return std::unexpected(std::move(written.error()));
    }
    return path;
  }
  return std::unexpected(Error::from_errno(EEXIST));
}

bool is_candidate_name(std::string_view name) {
  if (name.size() != kCandidatePrefix.size() + kCandidateRandomChars + kCandidateSuffix.size() ||
      !name.starts_with(kCandidatePrefix) || !name.ends_with(kCandidateSuffix))
    return false;
  const std::string_view random = name.substr(kCandidatePrefix.size(), kCandidateRandomChars);
  return std::all_of(random.begin(), random.end(), core::text::is_ascii_alnum);
}

struct WriteCandidate {
  std::filesystem::path dir;
  std::string text;
  Result<std::filesystem::path> operator()() const { return write_candidate(dir, text); }
};

// Removes the candidate file when the check ends, however it ends (also when
// the check is abandoned and its frame destroyed).
class CandidateRemoval {
 public:
  explicit CandidateRemoval(std::filesystem::path path) : path_(std::move(path)) {}
  CandidateRemoval(const CandidateRemoval&) = delete;
  CandidateRemoval& operator=(const CandidateRemoval&) = delete;
  ~CandidateRemoval() { ::unlink(path_.c_str()); }

 private:
  std::filesystem::path path_;
};

// --- the capture ------------------------------------------------------------

// The first failure of the three activities; the exception only unwinds the
// group, which then cancels the others (whose own failures are not kept).
// The activities may run on different threads of a multi-threaded
// io_context.
struct CaptureState {
  std::mutex mutex;
  std::optional<Error> failure;
};
struct CaptureAborted {};

[[noreturn]] void abort_capture(CaptureState& state, Error error) {
  {
    std::lock_guard lock(state.mutex);
    if (!state.failure) state.failure = std::move(error);
  }
  throw CaptureAborted{};
}

// Each stream is its own read operation on the reactor, completed as its
// data arrives, so one stream that always has data cannot hold up the
// other or the wait for the exit.
asio::awaitable<std::string> drain(asio::posix::stream_descriptor pipe, std::string_view message,
                                   CaptureState& state) {
  std::string kept;
  std::array<char, kValidationReadSize> scratch;
  for (;;) {
    auto [ec, n] =
        co_await pipe.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
    if (n > 0 && kept.size() < kValidationOutputLimit) {
      kept.append(scratch.data(), std::min(n, kValidationOutputLimit - kept.size()));
    }
    if (ec == asio::error::eof) co_return kept;
    if (ec) abort_capture(state, Error::from_error_code(ec).context(std::string(message)));
  }
}

asio::awaitable<WaitStatus> await_exit(ChildProcess& child, CaptureState& state) {
  Result<WaitStatus> status = co_await child.wait();
  if (!status) abort_capture(state, std::move(status.error()));
  co_return *status;
}

Error exception_error(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(std::move(thrown));
  } catch (const boost::system::system_error& e) {
    return Error::from_error_code(e.code());
  } catch (const std::exception& e) {
    return Error(e.what());
  } catch (...) {
  }
  return Error("内核配置校验失败");
}

std::size_t utf8_chars(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The last `count` characters of `text`.
std::string_view last_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = text.size(); i > 0; --i) {
    if ((static_cast<unsigned char>(text[i - 1]) & 0xC0) != 0x80 && ++seen == count) {
      return text.substr(i - 1);
    }
  }
  return text;
}

void log_refusal_lines(const core::ClientLog& log, std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (core::text::trim_white_space(line).empty()) continue;
    std::string entry(kCheckPrefix);
    entry += line;
    core::append_log(log, std::move(entry));
  }
}

}  // namespace

asio::awaitable<Result<ValidationOutput>> capture_validation_output(ChildProcess& child) {
  std::optional<asio::posix::stream_descriptor> out = child.take_stdout();
  if (!out) co_return core::fail("无法读取校验输出");
  std::optional<asio::posix::stream_descriptor> err = child.take_stderr();
  if (!err) co_return core::fail("无法读取校验错误输出");

  using namespace asio::experimental::awaitable_operators;
  CaptureState state;
  std::exception_ptr thrown;
  std::optional<ValidationOutput> captured;
  try {
    auto [status, out_bytes, err_bytes] =
        co_await (await_exit(child, state) && drain(std::move(*out), "无法读取校验输出", state) &&
                  drain(std::move(*err), "无法读取校验错误输出", state));
    captured = ValidationOutput{status, std::move(out_bytes), std::move(err_bytes)};
  } catch (...) {
    thrown = std::current_exception();
  }
  if (captured) co_return std::move(*captured);
  // Every activity has ended here: no lock needed.
  if (state.failure) co_return std::unexpected(std::move(*state.failure));
  co_return std::unexpected(exception_error(thrown));
}

std::string mask_controller_secret(std::string_view text, std::string_view secret) {
  if (secret.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(secret, from)) != std::string_view::npos;
       from = at + secret.size()) {
    out.append(text.substr(from, at - from));
    out.append(kSecretMask);
  }
  out.append(text.substr(from));
  return out;
}

std::string core_error_detail(std::string_view output) {
  std::string_view trimmed = core::text::trim_white_space(output);
  if (trimmed.empty()) return "内核未返回错误详情";
  if (utf8_chars(trimmed) <= kCoreErrorDetailChars) return std::string(trimmed);
  return std::string(last_chars(trimmed, kCoreErrorDetailChars));
}

std::size_t remove_stale_candidates(const std::filesystem::path& runtime_dir) {
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(runtime_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (!is_candidate_name(path.filename().string())) continue;
    struct stat st {};
    // Not followed: a link or anything else of that name is not ours.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

asio::awaitable<Result<void>> validate_config(CoreValidationContext context,
                                              std::filesystem::path runtime_dir, std::string text,
                                              bool global_override_mode) {
  Result<std::filesystem::path> candidate;
  if (context.blocking_pool) {
    WriteCandidate job{runtime_dir, std::move(text)};
    candidate = co_await core::run_blocking(*context.blocking_pool, std::move(job));
  } else {
    candidate = write_candidate(runtime_dir, text);
  }
  if (!candidate) co_return std::unexpected(std::move(candidate.error()));
  CandidateRemoval removal(*candidate);

  Result<std::filesystem::path> program = verifier_command(context.resources_dir);
  if (!program) co_return std::unexpected(std::move(program.error()));

  SpawnOptions options;
  options.program = *program;
  options.args = {"-t", "-d", runtime_dir.string(), "-f", candidate->string()};
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  // Dropping the handle (at any return below, or when the check is
  // abandoned) kills the core.
  Result<ChildProcess> child = ChildProcess::spawn(executor, options);
  if (!child) {
    co_return std::unexpected(
        std::move(child.error())
            .context("无法启动内核校验程序：" + context.resources_dir.string()));
  }

  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer limit(executor);
  limit.expires_after(context.time_limit);
  std::variant<Result<ValidationOutput>, std::monostate> raced =
      co_await (capture_validation_output(*child) || limit.async_wait(asio::use_awaitable));
  if (raced.index() == 1) {
    // Gone, and reaped without holding up the event loop, before the check
    // reports its end.
    co_await child->kill_and_reap();
    co_return core::fail("内核配置校验超时");
  }
  Result<ValidationOutput> output = std::move(std::get<0>(raced));
  if (!output) co_return std::unexpected(std::move(output.error()));

  if (output->status.success()) co_return Result<void>();
  if (global_override_mode) co_return core::fail("内核拒绝全局覆写，请检查规则和规则集配置");

  std::string joined = utf8_lossy(output->stdout_bytes);
  joined += '\n';
  joined += utf8_lossy(output->stderr_bytes);
  std::string masked = mask_controller_secret(joined, context.secret);
  log_refusal_lines(context.log, masked);
  co_return core::fail(fmt::format("mihomo 配置校验失败（{}）：\n{}",
                                   exit_status_text(output->status), core_error_detail(masked)));
}

}  // namespace vantrell::runtime
