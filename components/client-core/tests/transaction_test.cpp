// The configuration transaction on a real data directory: staging rules,
// the calling order, rollback, the recovery record's form and its checks at
// start-up, file modes and the order in which directories are flushed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "client-core/storage/profile_transaction.hpp"
#include "hooked_files.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

constexpr const char* kProfileId = "6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11";

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::vector<fs::path> backup_dirs(const fs::path& data) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(data)) {
    if (e.path().filename().string().starts_with(".profile-transaction-")) out.push_back(e.path());
  }
  return out;
}

class Transaction : public ::testing::Test {
 protected:
  Transaction() {
    fs::create_directories(data() / "profiles");
    fs::create_directories(data() / "runtime");
  }
  const fs::path& data() const { return dir_.path(); }
  fs::path at(const std::string& relative) const { return data() / relative; }

  ProfileTransaction begin() {
    auto tx = begin_profile_transaction(data());
    EXPECT_TRUE(tx) << tx.error().chain_text();
    return std::move(*tx);
  }

 private:
  TempDir dir_;
};

// --- targets --------------------------------------------------------------------

struct TargetCase {
  std::string name;
  std::string relative;
  bool allowed;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.name;
}

class TransactionTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TransactionTarget, AllowList) {
  EXPECT_EQ(is_transaction_target(GetParam().relative), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TransactionTarget,
    ::testing::Values(
        TargetCase{"Settings", "settings.json", true}, TargetCase{"Index", "profiles.json", true},
        TargetCase{"Override", "merge.yaml", true},
        TargetCase{"Runtime", "runtime/config.yaml", true},
        TargetCase{"RuntimeDoubledSeparator", "runtime//config.yaml", true},
        TargetCase{"ProfileLowerCase", "profiles/6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11.yaml", true},
        TargetCase{"ProfileBracedUpperCase", "profiles/{6F1C7A52-9B1E-4C55-8A34-0D2F5E7B9A11}.yaml",
                   true},
        TargetCase{"ProfileUrn", "profiles/URN:UUID:6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11.yaml",
                   true},
        TargetCase{"ProfileBareHex", "profiles/6f1c7a529b1e4c558a340d2f5e7b9a11.yaml", true},
        TargetCase{"ProfileYml", "profiles/6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11.yml", false},
        TargetCase{"ProfileUpperExtension", "profiles/6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11.YAML",
                   false},
        TargetCase{"ProfileInSubdirectory",
                   "profiles/sub/6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11.yaml", false},
        TargetCase{"ProfileStemNotUuid", "profiles/default.yaml", false},
        TargetCase{"ProfileStemShort", "profiles/6f1c7a52.yaml", false},
        TargetCase{"ProfileOnlyExtension", "profiles/.yaml", false},
        TargetCase{"OtherFile", "control.json", false},
        TargetCase{"OtherRuntimeFile", "runtime/other.yaml", false},
        TargetCase{"Absolute", "/settings.json", false},
        TargetCase{"ParentComponent", "../settings.json", false}, TargetCase{"Empty", "", false}),
    CaseName());

// --- staging ----------------------------------------------------------------------

TEST_F(Transaction, FourTargetsCommitAndAFifthIsRefused) {
  write_file(at("settings.json"), "old settings");
  auto tx = begin();
  ASSERT_TRUE(stage_write(tx, at("settings.json"), "new settings"));
  ASSERT_TRUE(stage_write(tx, at("profiles.json"), "[]"));
  ASSERT_TRUE(stage_write(tx, at("merge.yaml"), ""));
  ASSERT_TRUE(stage_write(tx, at("runtime/config.yaml"), "mode: rule\n"));
  auto fifth = stage_write(tx, at(std::string("profiles/") + kProfileId + ".yaml"), "x");
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error().message(), "配置事务目标过多");
  EXPECT_EQ(tx.journal().entries.size(), 4u);

  ASSERT_TRUE(prepare_profile_transaction(tx));
  ASSERT_TRUE(apply_profile_transaction(tx));
  EXPECT_EQ(read_file(at("settings.json")), "new settings");
  EXPECT_EQ(read_file(at("merge.yaml")), "");
  EXPECT_EQ(read_file(at("runtime/config.yaml")), "mode: rule\n");
  EXPECT_FALSE(fs::exists(at("profile-transaction.json")));
  EXPECT_TRUE(backup_dirs(data()).empty());
}

TEST_F(Transaction, StagingRefusals) {
  fs::create_directories(at("profiles") / (std::string(kProfileId) + ".yaml"));
  auto tx = begin();
  ASSERT_TRUE(stage_write(tx, at("settings.json"), "x"));

  struct Refusal {
    fs::path target;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {at("settings.json"), "重复的配置事务目标"},
      {data() / "." / "settings.json", "无效的配置事务目标"},
      {fs::path(data().string() + "2") / "settings.json", "配置路径不在数据目录内"},
      {"/etc/passwd", "配置路径不在数据目录内"},
      {at("control.json"), "无效的配置事务目标"},
      {at("profiles") / (std::string(kProfileId) + ".yaml"), "配置目标不是普通文件"},
  };
  for (const auto& r : refusals) {
    auto staged = stage_write(tx, r.target, "y");
    ASSERT_FALSE(staged) << r.target;
    EXPECT_EQ(staged.error().message(), r.message) << r.target;
  }
  // Removal of a target staged for writing is a duplicate too, and a doubled
  // separator does not make another target.
  auto removal = stage_removal(tx, fs::path(data().string() + "//settings.json"));
  ASSERT_FALSE(removal);
  EXPECT_EQ(removal.error().message(), "重复的配置事务目标");
  EXPECT_EQ(tx.journal().entries.size(), 1u);

  // Earlier entries stay valid after refusals.
  ASSERT_TRUE(prepare_profile_transaction(tx));
  auto late = stage_write(tx, at("merge.yaml"), "z");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "配置事务已经准备完成");
  ASSERT_TRUE(apply_profile_transaction(tx));
  EXPECT_EQ(read_file(at("settings.json")), "x");
}

TEST_F(Transaction, CallingOrderIsEnforced) {
  auto tx = begin();
  auto empty = prepare_profile_transaction(tx);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "无效的配置事务");
  for (auto* step : {&apply_profile_transaction, &rollback_profile_transaction}) {
    auto early = step(tx);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().message(), "配置事务未准备");
  }
  ASSERT_TRUE(stage_write(tx, at("merge.yaml"), "a: 1\n"));
  ASSERT_TRUE(prepare_profile_transaction(tx));
  auto twice = prepare_profile_transaction(tx);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "无效的配置事务");
  ASSERT_TRUE(apply_profile_transaction(tx));
  auto after_commit = rollback_profile_transaction(tx);
  ASSERT_FALSE(after_commit);
  EXPECT_EQ(after_commit.error().message(), "配置事务未准备");
}

TEST_F(Transaction, RemovalOfAMissingFileAppliesAndRollsBack) {
  const auto target = at(std::string("profiles/") + kProfileId + ".yaml");
  for (bool apply : {true, false}) {
    auto tx = begin();
    ASSERT_TRUE(stage_removal(tx, target));
    ASSERT_EQ(tx.journal().entries.size(), 1u);
    EXPECT_EQ(
        tx.journal().entries[0],
        (profile_transaction::Entry{std::string("profiles/") + kProfileId + ".yaml", false, true}));
    ASSERT_TRUE(prepare_profile_transaction(tx));
    EXPECT_TRUE(apply ? apply_profile_transaction(tx) : rollback_profile_transaction(tx));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(at("profile-transaction.json")));
  }
}

TEST_F(Transaction, RollbackPutsEveryTargetBack) {
  const auto profile = at(std::string("profiles/") + kProfileId + ".yaml");
  write_file(at("settings.json"), "old settings");
  write_file(profile, "proxies: []\n");
  auto tx = begin();
  ASSERT_TRUE(stage_write(tx, at("settings.json"), "new settings"));
  ASSERT_TRUE(stage_removal(tx, profile));
  ASSERT_TRUE(stage_write(tx, at("runtime/config.yaml"), "new runtime"));
  ASSERT_TRUE(prepare_profile_transaction(tx));
  ASSERT_TRUE(rollback_profile_transaction(tx));
  EXPECT_EQ(read_file(at("settings.json")), "old settings");
  EXPECT_EQ(read_file(profile), "proxies: []\n");
  EXPECT_FALSE(fs::exists(at("runtime/config.yaml")));
  EXPECT_FALSE(fs::exists(at("profile-transaction.json")));
  EXPECT_TRUE(backup_dirs(data()).empty());
}

TEST_F(Transaction, RollbackAfterAFailedApplyRestoresOnlyWhatApplyChanged) {
  write_file(at("settings.json"), "old settings");
  write_file(at("merge.yaml"), "old override");
  bool rolling_back = false;
  std::vector<fs::path> touched;  // targets replaced or deleted by the rollback
  HookedFiles files(
      [&](std::size_t, std::string_view op, const fs::path& path) -> std::optional<Error> {
        if (!rolling_back) {
          if (op == "rename" && path == at("merge.yaml")) return HookedFiles::injected();
          return std::nullopt;
        }
        if (op == "persist_temp_file" ||
            (op == "remove_file" && path.filename() != "profile-transaction.json"))
          touched.push_back(path);
        return std::nullopt;
      });
  auto tx = begin_profile_transaction(data(), files);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(stage_write(*tx, at("settings.json"), "new settings"));
  ASSERT_TRUE(stage_write(*tx, at("merge.yaml"), "new override"));
  ASSERT_TRUE(stage_write(*tx, at("runtime/config.yaml"), "new runtime"));
  ASSERT_TRUE(prepare_profile_transaction(*tx));
  ASSERT_FALSE(apply_profile_transaction(*tx));
  EXPECT_EQ(read_file(at("settings.json")), "new settings");

  rolling_back = true;
  ASSERT_TRUE(rollback_profile_transaction(*tx));
  EXPECT_EQ(touched, std::vector<fs::path>{at("settings.json")});
  EXPECT_EQ(read_file(at("settings.json")), "old settings");
  EXPECT_EQ(read_file(at("merge.yaml")), "old override");
  EXPECT_FALSE(fs::exists(at("runtime/config.yaml")));
  EXPECT_FALSE(fs::exists(at("profile-transaction.json")));
}

TEST_F(Transaction, DroppingAnUnpreparedTransactionLeavesNothing) {
  write_file(at("settings.json"), "old");
  {
    auto tx = begin();
    ASSERT_TRUE(stage_write(tx, at("settings.json"), "new"));
    ASSERT_EQ(backup_dirs(data()).size(), 1u);
  }
  EXPECT_TRUE(backup_dirs(data()).empty());
  EXPECT_FALSE(fs::exists(at("profile-transaction.json")));
  EXPECT_EQ(read_file(at("settings.json")), "old");
}

TEST_F(Transaction, RecordFormAndPrivateBackups) {
  write_file(at("merge.yaml"), "old override");
  write_file(at("settings.json"), "{\"secret\":\"s3cr3t\"}");
  fs::permissions(at("settings.json"), fs::perms(0644));
  auto tx = begin();
  ASSERT_TRUE(stage_write(tx, at("merge.yaml"), "new override"));
  ASSERT_TRUE(stage_write(tx, at("settings.json"), "{\"secret\":\"n3w\"}"));
  ASSERT_TRUE(prepare_profile_transaction(tx));

  const std::string name = tx.backup_dir().filename().string();
  ASSERT_EQ(name.size(), std::string(".profile-transaction-").size() + 6);
  EXPECT_EQ(tx.backup_dir().parent_path(), data());
  EXPECT_EQ(read_file(at("profile-transaction.json")),
            "{\"directory\":\"" + name +
                "\",\"entries\":[{\"target\":\"merge.yaml\",\"existed\":true,\"remove\":false},"
                "{\"target\":\"settings.json\",\"existed\":true,\"remove\":false}]}");
  // The copies hold the controller secret: only the owner may read them.
  EXPECT_EQ(mode_of(tx.backup_dir()), 0700u);
  for (const char* file : {"0.old", "0.new", "1.old", "1.new"})
    EXPECT_EQ(mode_of(tx.backup_dir() / file), 0600u) << file;
  EXPECT_EQ(read_file(tx.backup_dir() / "1.old"), "{\"secret\":\"s3cr3t\"}");
  EXPECT_EQ(read_file(tx.backup_dir() / "1.new"), "{\"secret\":\"n3w\"}");

  ASSERT_TRUE(apply_profile_transaction(tx));
  EXPECT_EQ(mode_of(at("settings.json")), 0600u);
}

// Each flush must come after the changes it makes durable and before the
// step that relies on them.
TEST_F(Transaction, DirectoriesAreFlushedAtTheCommitPoints) {
  write_file(at("settings.json"), "old");
  std::vector<std::pair<std::string, fs::path>> trace;
  HookedFiles files([&](std::size_t, std::string_view op, const fs::path& path) {
    trace.emplace_back(std::string(op), path);
    return std::optional<Error>();
  });
  auto tx = begin_profile_transaction(data(), files);
  ASSERT_TRUE(tx);
  const auto profile = at(std::string("profiles/") + kProfileId + ".yaml");
  ASSERT_TRUE(stage_write(*tx, at("settings.json"), "new"));
  ASSERT_TRUE(stage_write(*tx, profile, "proxies: []\n"));
  ASSERT_TRUE(prepare_profile_transaction(*tx));
  ASSERT_TRUE(apply_profile_transaction(*tx));

  auto index_of = [&](const std::string& op, const fs::path& path, std::size_t from = 0) {
    for (std::size_t i = from; i < trace.size(); ++i) {
      if (trace[i].first == op && trace[i].second == path) return i;
    }
    ADD_FAILURE() << op << " " << path << " not found after step " << from;
    return trace.size();
  };
  const fs::path record = at("profile-transaction.json");
  const auto record_written = index_of("write_file_atomic", record);
  EXPECT_LT(index_of("sync_directory", tx->backup_dir()), record_written);
  const auto record_durable = index_of("sync_directory", data(), record_written);
  const auto settings_replaced = index_of("rename", at("settings.json"));
  const auto profile_replaced = index_of("rename", profile);
  EXPECT_LT(record_durable, std::min(settings_replaced, profile_replaced));
  const auto record_removed = index_of("remove_file", record);
  EXPECT_LT(index_of("sync_directory", data(), settings_replaced), record_removed);
  EXPECT_LT(index_of("sync_directory", at("profiles"), profile_replaced), record_removed);
  EXPECT_LT(index_of("sync_directory", data(), record_removed), trace.size());
}

// --- a full disk ----------------------------------------------------------------------

// A data directory on a small file system of its own (a tmpfs mounted for the
// test), so that the disk really runs full. Mounting needs root.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs for a full disk needs root";
    if (::mount("vantrell-test", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "size=4m,mode=0700") != 0)
      GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    mounted_ = true;
    fs::create_directories(at("profiles"));
  }

  void TearDown() override {
    if (mounted_) {
      EXPECT_EQ(::umount2(dir_.path().c_str(), MNT_DETACH), 0) << std::strerror(errno);
    }
  }

  const fs::path& data() const { return dir_.path(); }
  fs::path at(const std::string& relative) const { return dir_.path() / relative; }

  // Takes up the free space of the file system but for `left` bytes.
  void fill_leaving(std::uint64_t left) {
    struct statvfs st {};
    ASSERT_EQ(::statvfs(dir_.path().c_str(), &st), 0);
    const std::uint64_t free = std::uint64_t{st.f_bavail} * st.f_frsize;
    ASSERT_GT(free, left);
    const int fd = ::open(at("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(free - left)), 0);
    ::close(fd);
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// A small settings file and a large profile, both with old contents, and a
// prepared transaction that replaces both.
class FullDiskCommit : public FullDisk {
 protected:
  const std::string small = std::string(4096, 's');
  const std::string large = std::string(512 * 1024, 'p');
  fs::path settings() const { return at("settings.json"); }
  fs::path profile() const { return at(std::string("profiles/") + kProfileId + ".yaml"); }

  std::optional<ProfileTransaction> prepared(TransactionFiles& files) {
    write_file(settings(), "old " + small);
    write_file(profile(), "old " + large);
    auto tx = begin_profile_transaction(data(), files);
    if (!tx) {
      ADD_FAILURE() << tx.error().chain_text();
      return std::nullopt;
    }
    EXPECT_TRUE(stage_write(*tx, settings(), "new " + small));
    EXPECT_TRUE(stage_write(*tx, profile(), "new " + large));
    EXPECT_TRUE(prepare_profile_transaction(*tx));
    return std::move(*tx);
  }
};

// The new contents are renamed into place: a disk that filled up after the
// staging does not stop the commit.
TEST_F(FullDiskCommit, AppliesOnADiskThatFilledUpAfterStaging) {
  auto tx = prepared(system_transaction_files());
  ASSERT_TRUE(tx);
  // No room for a copy of either file.
  fill_leaving(4096);

  auto applied = apply_profile_transaction(*tx);
  ASSERT_TRUE(applied) << applied.error().chain_text();
  EXPECT_EQ(read_file(settings()), "new " + small);
  EXPECT_EQ(read_file(profile()), "new " + large);
  EXPECT_FALSE(fs::exists(at("profile-transaction.json")));
  EXPECT_TRUE(backup_dirs(data()).empty());
}

// A rollback on a full disk: only the targets that apply replaced are put
// back, so the large file, which never changed, needs no copy the disk has
// no room for.
TEST_F(FullDiskCommit, ARollbackRestoresOnlyWhatApplyChanged) {
  HookedFiles files(
      [&](std::size_t, std::string_view op, const fs::path& path) -> std::optional<Error> {
        if (op == "rename" && path == profile()) return HookedFiles::injected();
        return std::nullopt;
      });
  auto tx = prepared(files);
  ASSERT_TRUE(tx);
  ASSERT_FALSE(apply_profile_transaction(*tx));
  EXPECT_EQ(read_file(settings()), "new " + small);
  // Room for a copy of the small file, none for a copy of the large one.
  fill_leaving(64 * 1024);

  auto rolled_back = rollback_profile_transaction(*tx);
  ASSERT_TRUE(rolled_back) << rolled_back.error().chain_text();
  EXPECT_EQ(read_file(settings()), "old " + small);
  EXPECT_EQ(read_file(profile()), "old " + large);
  EXPECT_FALSE(fs::exists(at("profile-transaction.json")));
  EXPECT_FALSE(tx->prepared());
}

// --- recovery -----------------------------------------------------------------------

TEST_F(Transaction, RecordBlocksNewTransactionsUntilRecovered) {
  write_file(at("settings.json"), "old");
  {
    auto tx = begin();
    ASSERT_TRUE(stage_write(tx, at("settings.json"), "new"));
    ASSERT_TRUE(stage_write(tx, at("merge.yaml"), "new"));
    ASSERT_TRUE(prepare_profile_transaction(tx));
    // The process stops here: neither apply nor rollback runs.
  }
  auto refused = begin_profile_transaction(data());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "上次配置提交未恢复，请重新启动客户端");

  auto recovered = recover_profile_transaction(data());
  ASSERT_TRUE(recovered) << recovered.error().chain_text();
  EXPECT_TRUE(*recovered);
  EXPECT_EQ(read_file(at("settings.json")), "old");
  EXPECT_FALSE(fs::exists(at("merge.yaml")));
  EXPECT_TRUE(backup_dirs(data()).empty());
  EXPECT_TRUE(begin_profile_transaction(data()));

  auto again = recover_profile_transaction(data());
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

struct RecordCase {
  std::string name;
  std::string record;  // "@DIR@" stands for the name of a real backup directory
  std::string error;   // the whole error chain
};

void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << c.name;
}

class TransactionRecord : public ::testing::TestWithParam<RecordCase> {};

// A damaged record stops recovery with its error and stays in place with
// the backups, so that nothing is lost before someone looks at it.
TEST_P(TransactionRecord, RecoveryRefusesDamagedRecord) {
  TempDir dir;
  const fs::path backup = dir / ".profile-transaction-AbC123";
  fs::create_directories(backup);
  write_file(backup / "0.old", "old");
  write_file(dir / "settings.json", "new");

  std::string record = GetParam().record;
  if (auto at = record.find("@DIR@"); at != std::string::npos)
    record.replace(at, 5, backup.filename().string());
  write_file(dir / "profile-transaction.json", record);

  auto recovered = recover_profile_transaction(dir.path());
  ASSERT_FALSE(recovered);
  std::string expected = GetParam().error;
  if (auto at = expected.find("@DIR@"); at != std::string::npos)
    expected.replace(at, 5, dir.path().string());
  EXPECT_EQ(recovered.error().chain_text(), expected);
  EXPECT_EQ(read_file(dir / "profile-transaction.json"), record);
  EXPECT_TRUE(fs::exists(backup / "0.old"));
  EXPECT_EQ(read_file(dir / "settings.json"), "new");
}

const std::string kEntry = R"({"target":"settings.json","existed":true,"remove":false})";

INSTANTIATE_TEST_SUITE_P(
    Records, TransactionRecord,
    ::testing::Values(
        RecordCase{"TooLarge", std::string(65537, ' '), "配置恢复记录超过限制"},
        RecordCase{"NotJson", "{", "EOF while parsing an object at line 1 column 1"},
        RecordCase{"WrongType", "7",
                   "invalid type: integer `7`, expected struct Journal at line 1 column 1"},
        RecordCase{"EntryWrongType", R"({"directory":"@DIR@","entries":[1]})",
                   "invalid type: integer `1`, expected struct Entry at line 1 column 56"},
        RecordCase{"MissingEntries", R"({"directory":"@DIR@"})",
                   "missing field `entries` at line 1 column 43"},
        RecordCase{"EntryMissingRemove",
                   R"({"directory":"@DIR@","entries":[{"target":"settings.json","existed":true}]})",
                   "missing field `remove` at line 1 column 95"},
        RecordCase{"RepeatedKey", R"({"directory":"@DIR@","directory":"@DIR@","entries":[]})",
                   "duplicate field `directory` at line 1 column 55"},
        RecordCase{"DirectoryWithoutPrefix", R"({"directory":"backup","entries":[)" + kEntry + "]}",
                   "配置恢复目录无效"},
        RecordCase{"DirectoryWithFurtherName",
                   R"({"directory":".profile-transaction-AbC123/x","entries":[)" + kEntry + "]}",
                   "配置恢复目录无效"},
        RecordCase{"DirectoryLeavingTheDataDirectory",
                   R"({"directory":".profile-transaction-x/../..","entries":[)" + kEntry + "]}",
                   "配置恢复目录无效"},
        RecordCase{"NoEntries", R"({"directory":"@DIR@","entries":[]})", "配置恢复目标无效"},
        RecordCase{
            "FiveEntries",
            R"({"directory":"@DIR@","entries":[)" + kEntry + "," +
                R"({"target":"profiles.json","existed":false,"remove":false},)" +
                R"({"target":"merge.yaml","existed":false,"remove":false},)" +
                R"({"target":"runtime/config.yaml","existed":false,"remove":false},)" +
                R"({"target":"profiles/6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11.yaml","existed":false,"remove":false}]})",
            "配置恢复目标无效"},
        RecordCase{
            "TargetOutsideAllowList",
            R"({"directory":"@DIR@","entries":[{"target":"../outside","existed":false,"remove":true}]})",
            "配置恢复目标无效"},
        RecordCase{"BackupMissing",
                   R"({"directory":"@DIR@","entries":[)" + kEntry +
                       R"(,{"target":"merge.yaml","existed":true,"remove":false}]})",
                   "恢复上次中断的订阅提交失败: 配置恢复文件缺失"}),
    CaseName());

TEST(TransactionRecovery, RecordOfExactlyTheLimitInArrayForm) {
  TempDir dir;
  const fs::path backup = dir / ".profile-transaction-Zz9Yy8";
  fs::create_directories(backup);
  write_file(backup / "0.old", "old");
  write_file(dir / "settings.json", "new");
  write_file(dir / "merge.yaml", "new");
  std::string record = R"([".profile-transaction-Zz9Yy8",[["settings.json",true,false],)"
                       R"(["merge.yaml",false,false]]])";
  record.resize(65536, '\n');
  write_file(dir / "profile-transaction.json", record);

  auto recovered = recover_profile_transaction(dir.path());
  ASSERT_TRUE(recovered) << recovered.error().chain_text();
  EXPECT_TRUE(*recovered);
  EXPECT_EQ(read_file(dir / "settings.json"), "old");
  EXPECT_FALSE(fs::exists(dir / "merge.yaml"));
  EXPECT_FALSE(fs::exists(dir / "profile-transaction.json"));
  EXPECT_FALSE(fs::exists(backup));
}

TEST(TransactionRecovery, UnreadableRecordStopsTheStart) {
  TempDir dir;
  fs::create_directories(dir / "profile-transaction.json");
  auto recovered = recover_profile_transaction(dir.path());
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().message(), "Is a directory (os error 21)");
  auto refused = begin_profile_transaction(dir.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "上次配置提交未恢复，请重新启动客户端");
}

}  // namespace
}  // namespace vantrell::core
