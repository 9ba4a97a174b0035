// The data directory, the file primitives and the file locks, on a real
// temporary directory and with real child processes.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/file_lock.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/storage/hash.hpp"
#include "client-core/storage/uuid.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

std::vector<std::string> entries_of(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Runs `body` in a forked child and returns its exit status (or -1 when it
// did not exit normally).
template <class F>
int run_in_child(F&& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --- data directory -------------------------------------------------------------

struct DataDirCase {
  std::string name;
  DataDirEnvironment env;
  std::string expected;  // the path, or the error text
};

class DataDirResolution : public ::testing::TestWithParam<DataDirCase> {};

TEST_P(DataDirResolution, FollowsTheVariables) {
  auto dir = data_dir_for(GetParam().env);
  EXPECT_EQ(dir ? dir->string() : dir.error().chain_text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DataDirResolution,
    ::testing::Values(
        DataDirCase{"OwnVariableWins", {"/srv/vnl", "/xdg", "/home/u"}, "/srv/vnl"},
        DataDirCase{
            "OwnVariableNeedsNoHome", {"relative/dir", std::nullopt, std::nullopt}, "relative/dir"},
        DataDirCase{"XdgDataHome", {std::nullopt, "/xdg/data", "/home/u"}, "/xdg/data/vantrell"},
        DataDirCase{"RelativeXdgIgnored",
                    {std::nullopt, "xdg/data", "/home/u"},
                    "/home/u/.local/share/vantrell"},
        DataDirCase{
            "EmptyXdgIgnored", {std::nullopt, "", "/home/u"}, "/home/u/.local/share/vantrell"},
        DataDirCase{
            "HomeOnly", {std::nullopt, std::nullopt, "/home/u"}, "/home/u/.local/share/vantrell"},
        DataDirCase{"NoHome", {std::nullopt, std::nullopt, std::nullopt}, "无法确定应用数据目录"},
        DataDirCase{
            "XdgWithoutHome", {std::nullopt, "/xdg/data", std::nullopt}, "无法确定应用数据目录"}),
    CaseName{});

TEST(DataDir, ResolvedFromTheProcessEnvironment) {
  {
    ScopedEnv own("VANTRELL_DATA_DIR", "/srv/vantrell-data");
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(resolve_data_dir().value(), "/srv/vantrell-data");
  }
  ScopedEnv own("VANTRELL_DATA_DIR", std::nullopt);
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/var/xdg");
    EXPECT_EQ(resolve_data_dir().value(), "/var/xdg/vantrell");
  }
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(resolve_data_dir().value(), "/home/someone/.local/share/vantrell");
}

TEST(DataDir, OpenCreatesTheLayoutAndLeavesAnExistingOneAlone) {
  TempDir tmp;
  const fs::path data = tmp / "nested" / "data";
  ScopedEnv own("VANTRELL_DATA_DIR", data.string());

  EXPECT_EQ(open_data_dir().value(), data);
  EXPECT_EQ(entries_of(data), (std::vector<std::string>{"profiles", "runtime"}));
  EXPECT_EQ(runtime_dir(data), data / "runtime");

  write_file(data / "profiles" / "keep.yaml", "proxies: []\n");
  EXPECT_EQ(open_data_dir().value(), data);
  EXPECT_EQ(read_file(data / "profiles" / "keep.yaml"), "proxies: []\n");
  EXPECT_EQ(entries_of(data), (std::vector<std::string>{"profiles", "runtime"}));
}

TEST(DataDir, SubdirectoryFailureNamesTheDirectory) {
  TempDir tmp;
  write_file(tmp / "data", "not a directory");
  auto r = create_data_subdirectories(tmp / "data");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "无法创建数据目录：" + (tmp / "data" / "profiles").string());
  ASSERT_NE(r.error().cause(), nullptr);  // the system error
}

// Sets the process's umask for the scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

TEST(DataDir, DirectoriesAreForTheOwnerOnlyWhateverTheUmask) {
  TempDir tmp;
  ScopedUmask open_to_everyone(0);
  // New: the data directory, its missing parents and the two subdirectories.
  const fs::path data = tmp / "share" / "data";
  ASSERT_TRUE(create_data_subdirectories(data));
  // Made by an older version under that umask: tightened.
  const fs::path older = tmp / "older";
  for (const fs::path& dir : {older, older / "profiles", older / "runtime"}) {
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0777);
  }
  ASSERT_TRUE(create_data_subdirectories(older));
  // A directory that went missing is made again by the next write into it.
  fs::remove_all(data / "profiles");
  ASSERT_TRUE(write_file_atomic(data / "profiles" / "p.yaml", "proxies: []\n"));

  for (const fs::path& dir : {tmp / "share", data, data / "profiles", data / "runtime", older,
                              older / "profiles", older / "runtime"})
    EXPECT_EQ(mode_of(dir), 0700) << dir;
}

// --- atomic writes ----------------------------------------------------------------

TEST(WriteFileAtomic, WritesContentWithMode0600AndCreatesParents) {
  TempDir tmp;
  const fs::path target = tmp / "a" / "b" / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, "first"));
  EXPECT_EQ(read_file(target), "first");
  EXPECT_EQ(mode_of(target), 0600);

  // Replacing a file that others could read leaves it private.
  ::chmod(target.c_str(), 0644);
  std::string big(300000, 'x');
  big.append("\n\0end", 5);
  ASSERT_TRUE(write_file_atomic(target, big));
  EXPECT_EQ(read_file(target), big);
  EXPECT_EQ(mode_of(target), 0600);
  EXPECT_EQ(entries_of(tmp / "a" / "b"), std::vector<std::string>{"settings.json"});

  ASSERT_TRUE(write_file_atomic(target, ""));
  EXPECT_EQ(read_file(target), "");
}

TEST(WriteFileAtomic, InvalidPaths) {
  EXPECT_EQ(write_file_atomic("", "x").error().chain_text(), "无效文件路径");
  EXPECT_EQ(write_file_atomic("/", "x").error().chain_text(), "无效文件路径");
}

TEST(WriteFileAtomic, ParentThatCannotBeCreated) {
  TempDir tmp;
  write_file(tmp / "file", "x");
  const fs::path target = tmp / "file" / "sub" / "out.json";
  auto r = write_file_atomic(target, "data");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "无法创建文件目录：" + (tmp / "file" / "sub").string());
  EXPECT_NE(r.error().cause(), nullptr);
}

TEST(WriteFileAtomic, FailedRenameLeavesNoTemporaryFile) {
  TempDir tmp;
  fs::create_directories(tmp / "target" / "inside");
  auto r = write_file_atomic(tmp / "target", "data");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "保存文件失败：" + (tmp / "target").string());
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(entries_of(tmp / "target"), std::vector<std::string>{"inside"});
}

TEST(WriteFileAtomic, FailedWriteKeepsTheOldContentAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const fs::path target = tmp / "profiles.json";
  write_file(target, "old");
  // A file size limit makes the write itself fail, in a child process so the
  // limit does not touch the test runner.
  int status = run_in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    auto r = write_file_atomic(target, std::string(4096, 'n'));
    if (r) return 11;
    if (r.error().message() != "写入文件失败：" + target.string()) return 12;
    if (!r.error().cause()) return 13;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{"profiles.json"});
}

TEST(TempFiles, NamedPrivateAndRemovedUnlessPersisted) {
  TempDir tmp;
  fs::path kept_path;
  {
    auto temp = TempFile::create_in(tmp.path());
    ASSERT_TRUE(temp) << temp.error().chain_text();
    const std::string name = temp->path().filename().string();
    ASSERT_EQ(name.size(), 10u);
    EXPECT_EQ(name.substr(0, 4), ".tmp");
    for (char c : name.substr(4))
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    EXPECT_EQ(mode_of(temp->path()), 0600);
    kept_path = temp->path();
  }
  EXPECT_FALSE(fs::exists(kept_path));  // dropped without persisting

  auto temp = TempFile::create_in(tmp.path());
  ASSERT_TRUE(temp);
  ASSERT_TRUE(temp->write_all("filled by the caller"));
  ASSERT_TRUE(persist_temp_file(std::move(*temp), tmp / "geoip.dat"));
  EXPECT_EQ(read_file(tmp / "geoip.dat"), "filled by the caller");
  EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{"geoip.dat"});

  auto failing = TempFile::create_in(tmp.path());
  ASSERT_TRUE(failing);
  auto r = persist_temp_file(std::move(*failing), tmp / "missing" / "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "保存文件失败：" + (tmp / "missing" / "x").string());
  EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{"geoip.dat"});
}

// --- limited reads ----------------------------------------------------------------

TEST(ReadFileLimited, TheLimitIsInclusive) {
  TempDir tmp;
  const std::string exact(kTenMiB, 'y');
  write_file(tmp / "exact.yaml", exact);
  auto ok = read_file_up_to_10mib(tmp / "exact.yaml");
  ASSERT_TRUE(ok) << ok.error().chain_text();
  EXPECT_EQ(ok->size(), kTenMiB);

  write_file(tmp / "over.yaml", exact + "z");
  auto over = read_file_up_to_10mib(tmp / "over.yaml");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().chain_text(), "配置超过 10 MiB 限制");

  write_file(tmp / "small.yaml", std::string(131073, 'k'));
  EXPECT_EQ(read_file_limited(tmp / "small.yaml", 131072).error().chain_text(),
            "配置超过 128 KiB 限制");
  EXPECT_EQ(read_file_limited(tmp / "small.yaml", 131073).value().size(), 131073u);
}

TEST(ReadFileLimited, SizeMessageNamesTheLimit) {
  EXPECT_EQ(size_limit_message(131072), "配置超过 128 KiB 限制");
  EXPECT_EQ(size_limit_message(1048575), "配置超过 1023 KiB 限制");
  EXPECT_EQ(size_limit_message(1048576), "配置超过 1 MiB 限制");
  EXPECT_EQ(size_limit_message(kSixtyFourMiB), "配置超过 64 MiB 限制");
}

TEST(ReadFileLimited, ContentBeyondTheReportedSizeIsRefused) {
  // Files under /proc report size 0 and have content: the read must stop one
  // byte past the limit, as for a file that grows while it is read.
  auto r = read_file_limited("/proc/self/maps", 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain_text(), "配置超过 0 KiB 限制");
}

TEST(ReadFileLimited, OpenAndReadFailures) {
  TempDir tmp;
  auto missing = read_file_up_to_64mib(tmp / "runtime" / "config.yaml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain_text(), "配置文件无法读取：" +
                                              (tmp / "runtime" / "config.yaml").string() +
                                              ": No such file or directory (os error 2)");
  // A directory opens but cannot be read: the system error alone.
  EXPECT_EQ(read_file_up_to_10mib(tmp.path()).error().chain_text(), "Is a directory (os error 21)");
}

// --- hashing --------------------------------------------------------------------

TEST(Hashing, KnownDigests) {
  TempDir tmp;
  write_file(tmp / "empty", "");
  EXPECT_EQ(hash_file(tmp / "empty").value(),
            (FileDigest{"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0}));

  write_file(tmp / "abc", "abc");
  EXPECT_EQ(hash_file(tmp / "abc").value(),
            (FileDigest{"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 3}));

  // Many read buffers: one million "a".
  const std::string million(1000000, 'a');
  write_file(tmp / "million", million);
  const std::string expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  EXPECT_EQ(hash_file(tmp / "million").value(), (FileDigest{expected, 1000000}));
  EXPECT_EQ(sha256_hex(million), expected);
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  Sha256 pieces;
  pieces.update("ab");
  pieces.update("");
  pieces.update("c");
  EXPECT_EQ(pieces.finish_hex(), sha256_hex("abc"));

  EXPECT_EQ(hash_file(tmp / "absent").error().chain_text(),
            "No such file or directory (os error 2)");
}

// --- locks ------------------------------------------------------------------------

constexpr std::string_view kInstanceHeld = "已有客户端使用这个数据目录，请关闭另一个实例";
constexpr std::string_view kTransitionHeld = "Claude 保护或登录自启动正在切换，请稍后重试";

TEST(FileLocks, SecondLockInTheSameProcessIsRefused) {
  TempDir tmp;
  write_file(tmp / "instance.lock", "left by an older version");
  {
    auto first = acquire_instance_lock(tmp.path());
    ASSERT_TRUE(first) << first.error().chain_text();
    auto second = acquire_instance_lock(tmp.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().chain_text(), kInstanceHeld);

    // The two locks are independent.
    auto transition = acquire_protection_transition_lock(tmp.path());
    ASSERT_TRUE(transition);
    EXPECT_EQ(acquire_protection_transition_lock(tmp.path()).error().chain_text(), kTransitionHeld);
  }
  // Dropping the handles released both.
  EXPECT_TRUE(acquire_instance_lock(tmp.path()));
  EXPECT_TRUE(acquire_protection_transition_lock(tmp.path()));
  // The lock files are never truncated or removed.
  EXPECT_EQ(read_file(tmp / "instance.lock"), "left by an older version");
  EXPECT_TRUE(fs::is_regular_file(tmp / "protection-transition.lock"));

  auto moved = acquire_instance_lock(tmp.path());
  ASSERT_TRUE(moved);
  FileLock holder = std::move(*moved);
  EXPECT_FALSE(acquire_instance_lock(tmp.path()));
  holder.release();
  EXPECT_TRUE(acquire_instance_lock(tmp.path()));
}

TEST(FileLocks, LockHeldByAnotherProcess) {
  TempDir tmp;
  int ready[2];
  int finish[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    auto lock = acquire_instance_lock(tmp.path());
    char c = lock ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(finish[0], &c, 1);  // hold the lock until told to go
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  auto refused = acquire_instance_lock(tmp.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain_text(), kInstanceHeld);

  (void)!::write(finish[1], "x", 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], finish[0], finish[1]})
    ::close(fd);
  EXPECT_TRUE(acquire_instance_lock(tmp.path()));  // the child's exit released it

  // And the other way round: a child cannot take a lock this process holds.
  auto held = acquire_protection_transition_lock(tmp.path());
  ASSERT_TRUE(held);
  EXPECT_EQ(run_in_child([&] {
              auto r = acquire_protection_transition_lock(tmp.path());
              return !r && r.error().chain_text() == kTransitionHeld ? 0 : 1;
            }),
            0);
}

TEST(FileLocks, MissingDataDirectoryIsTheSystemError) {
  TempDir tmp;
  EXPECT_EQ(acquire_instance_lock(tmp / "absent").error().chain_text(),
            "No such file or directory (os error 2)");
}

// --- UUIDs ------------------------------------------------------------------------

TEST(Uuids, TheFourTextFormsAreAccepted) {
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  for (std::string_view text : {
           "67e55044-10b1-426f-9247-bb680e5fe0c8",
           "67E55044-10B1-426F-9247-BB680E5FE0C8",
           "67e5504410b1426f9247bb680e5fe0c8",
           "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
           "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
           "URN:UUID:67E55044-10B1-426F-9247-BB680E5FE0C8",
       }) {
    auto u = parse_uuid(text);
    ASSERT_TRUE(u) << text << ": " << u.error().chain_text();
    EXPECT_EQ(u->to_string(), canonical) << text;
  }
}

TEST(Uuids, OtherTextsAreRefused) {
  for (std::string_view text : {
           "",
           "67e55044",
           "default",
           "67e55044-10b1-426f-9247-bb680e5fe0c",     // 35 characters
           "67e55044-10b1-426f-9247-bb680e5fe0cg",    // not hexadecimal
           "67e5504410b1-426f-9247-bb680e5fe0c8-",    // hyphens misplaced
           "{67e5504410b1426f9247bb680e5fe0c8}",      // braces around the plain form
           "(67e55044-10b1-426f-9247-bb680e5fe0c8)",  // not braces
           "uri:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
           " 67e55044-10b1-426f-9247-bb680e5fe0c8",
       }) {
    EXPECT_FALSE(parse_uuid(text)) << text;
  }
  EXPECT_EQ(parse_uuid("67e55044").error().chain_text(),
            "invalid UUID length 8: expected 32, 36, 38 or 45 characters");
}

TEST(Uuids, RandomVersion4) {
  Uuid a = new_uuid_v4();
  Uuid b = new_uuid_v4();
  EXPECT_NE(a, b);
  const std::string text = a.to_string();
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos);
  EXPECT_EQ(parse_uuid(text).value(), a);
}

}  // namespace
}  // namespace vantrell::core
