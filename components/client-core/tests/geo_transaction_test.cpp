// Switching a geodata set in under its transaction record: the refusals that
// change nothing, the record of a first install, commit and rollback, the
// recovery's checks of a damaged record or backup, the packaged set at
// engine start with its salvage path, and an interruption at every step
// (a failing file operation, a process that dies there, a real child killed
// there, and a recovery that dies itself): the next start always finds a
// whole set, old or new, and a switch reported as done is never undone.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "client-core/codec/json.hpp"
#include "client-core/geodata/geo_files.hpp"
#include "client-core/geodata/geo_transaction.hpp"
#include "geodata_set.hpp"
#include "hooked_files.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

namespace fs = std::filesystem;
using test_support::HookedFiles;
using test_support::KilledChild;
using test_support::read_file;
using test_support::run_child_killed_at;
using test_support::TempDir;
using test_support::write_file;
using FileSet = std::map<std::string, std::string>;

const FileSet kNoFiles = {{"GeoIP.dat", ""},
                          {"GeoSite.dat", ""},
                          {"Country.mmdb", ""},
                          {"ASN.mmdb", ""},
                          {"geodata.json", ""}};

// Names in `dir` that start with `prefix`.
std::vector<std::string> entries_with_prefix(const fs::path& dir, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

// A data directory holding an old set (stamped as installed), a staging
// directory holding a new one.
class GeoSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data());
    testing::write_geodata_set(source(), "new", "new · 2025-02-01T00:00:00Z");
  }

  void lay_old_set() {
    GeoManifest old = testing::write_geodata_set(data(), "old", "old · 2025-01-01T00:00:00Z");
    old.installed_at = 1700000000;
    write_file(data() / "geodata.json", encode_json_pretty(old).value());
  }

  fs::path data() const { return dir_->path() / "runtime"; }
  fs::path source() const { return dir_->path() / ".geo-download-abc123"; }
  FileSet live() const { return testing::geodata_files_of(data()); }
  Transaction record() const {
    return decode_json<Transaction>(read_file(data() / "geo-transaction.json")).value();
  }

  // A new directory, laid out as at the start of the test.
  void start_over() {
    dir_ = std::make_unique<TempDir>(test_support::memory_backed_temp_base());
    SetUp();
  }

  std::unique_ptr<TempDir> dir_ =
      std::make_unique<TempDir>(test_support::memory_backed_temp_base());
};

TEST_F(GeoSwitch, AnInvalidSourceChangesNothing) {
  lay_old_set();
  const FileSet before = live();
  GeoManifest three = decode_json<GeoManifest>(read_file(source() / "geodata.json")).value();
  three.files.pop_back();
  write_file(source() / "geodata.json", encode_json(three).value());
  auto installed = install_geodata_files(source(), data());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(), "新下载的 Geo 数据无效");
  EXPECT_EQ(installed.error().cause()->message(), "Geo 数据清单不完整");
  EXPECT_EQ(live(), before);
  EXPECT_TRUE(entries_with_prefix(data(), ".geo-backup-").empty());
}

TEST_F(GeoSwitch, AnOpenRecordRefusesTheNextSwitch) {
  lay_old_set();
  write_file(data() / "geo-transaction.json", R"({"backup":".geo-backup-zzz999","files":null})");
  const FileSet before = live();
  auto installed = install_geodata_files(source(), data());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(), "存在尚未恢复的 Geo 更新事务");
  EXPECT_EQ(live(), before);
  EXPECT_TRUE(entries_with_prefix(data(), ".geo-backup-").empty());
}

TEST_F(GeoSwitch, CommitStampsTheNewSetAndRemovesEveryTrace) {
  lay_old_set();
  ASSERT_TRUE(install_geodata_files(source(), data()));
  const Transaction open = record();
  ASSERT_TRUE(open.files);
  ASSERT_EQ(open.files->size(), 5u);
  for (const BackupFile& entry : *open.files)
    EXPECT_TRUE(entry.contents) << entry.name;
  EXPECT_TRUE(fs::is_directory(data() / open.backup));
  EXPECT_EQ(fs::status(data() / open.backup).permissions() & fs::perms::all, fs::perms::owner_all);

  auto stamped = stamp_geo_install_time(data());
  ASSERT_TRUE(stamped) << stamped.error().chain_text();
  EXPECT_TRUE(stamped->installed_at);
  ASSERT_TRUE(mark_geo_committed(data()));
  EXPECT_EQ(verify_geo_manifest(data()).value(), *stamped);
  EXPECT_EQ(stamped->version, "new · 2025-02-01T00:00:00Z");
  EXPECT_FALSE(fs::exists(data() / "geo-transaction.json"));
  EXPECT_TRUE(entries_with_prefix(data(), ".geo-backup-").empty());
  // The stamp rewrote the manifest with sorted keys.
  const std::string text = read_file(data() / "geodata.json");
  EXPECT_LT(text.find("\"files\""), text.find("\"installed_at\""));
  EXPECT_LT(text.find("\"updated\""), text.find("\"version\""));
}

TEST_F(GeoSwitch, RecoveryPutsTheOldSetBackWithItsOldStamp) {
  lay_old_set();
  const FileSet before = live();
  ASSERT_TRUE(install_geodata_files(source(), data()));
  ASSERT_TRUE(stamp_geo_install_time(data()));
  ASSERT_NE(live(), before);
  ASSERT_TRUE(recover_geo_transaction(data()));
  EXPECT_EQ(live(), before);
  EXPECT_EQ(verify_geo_manifest(data())->installed_at, 1700000000u);
  EXPECT_FALSE(fs::exists(data() / "geo-transaction.json"));
  EXPECT_TRUE(entries_with_prefix(data(), ".geo-backup-").empty());
}

TEST_F(GeoSwitch, AFirstInstallRecordsNoContentsAndRollsBackToNothing) {
  ASSERT_TRUE(install_geodata_files(source(), data()));
  const Transaction open = record();
  ASSERT_TRUE(open.files);
  ASSERT_EQ(open.files->size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ((*open.files)[i].name, kGeoTransactionFiles[i]);
    EXPECT_FALSE((*open.files)[i].contents);
  }
  ASSERT_TRUE(recover_geo_transaction(data()));
  EXPECT_EQ(live(), kNoFiles);
}

TEST_F(GeoSwitch, StampNeedsAnOpenRecordAndAnObject) {
  lay_old_set();
  const FileSet before = live();
  auto no_record = stamp_geo_install_time(data());
  ASSERT_FALSE(no_record);
  EXPECT_EQ(no_record.error().message(), "没有进行中的 Geo 更新事务");
  EXPECT_EQ(live(), before);

  write_file(data() / "geo-transaction.json", R"({"backup":".geo-backup-zzz999"})");
  write_file(data() / "geodata.json", "[1,2]");
  auto array = stamp_geo_install_time(data());
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error().message(), "Geo 数据清单格式无效");
  EXPECT_EQ(read_file(data() / "geodata.json"), "[1,2]");
}

struct DamagedRecord {
  std::string name;
  std::string record;
  std::string message;
};

void PrintTo(const DamagedRecord& c, std::ostream* os) {
  *os << c.name;
}

class GeoDamagedRecords : public GeoSwitch, public ::testing::WithParamInterface<DamagedRecord> {};

TEST_P(GeoDamagedRecords, AreRefusedBeforeAnythingIsRestored) {
  lay_old_set();
  const FileSet before = live();
  write_file(data() / "geo-transaction.json", GetParam().record);
  auto recovered = recover_geo_transaction(data());
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().message(), GetParam().message);
  EXPECT_EQ(live(), before);
  EXPECT_TRUE(fs::exists(data() / "geo-transaction.json"));
}

std::string five_entries(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names)
    out += (out.empty() ? "" : ",") + std::string(R"({"name":")") + name + R"(","contents":null})";
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Geodata, GeoDamagedRecords,
    ::testing::Values(
        DamagedRecord{"BackupOutsideTheDirectory", R"({"backup":"../x","files":[]})",
                      "Geo 恢复记录路径无效"},
        DamagedRecord{"BackupInASubdirectory", R"({"backup":".geo-backup-a/b","files":[]})",
                      "Geo 恢复记录路径无效"},
        DamagedRecord{"FilesInAnotherOrder",
                      R"({"backup":".geo-backup-abc123","files":[)" +
                          five_entries({"GeoSite.dat", "GeoIP.dat", "Country.mmdb", "ASN.mmdb",
                                        "geodata.json"}) +
                          "]}",
                      "Geo 更新备份记录无效，无法自动恢复"},
        DamagedRecord{"FourFiles",
                      R"({"backup":".geo-backup-abc123","files":[)" +
                          five_entries({"GeoIP.dat", "GeoSite.dat", "Country.mmdb", "ASN.mmdb"}) +
                          "]}",
                      "Geo 更新备份记录无效，无法自动恢复"}),
    test_support::CaseName());

TEST_F(GeoSwitch, AFlippedByteInABackupStopsTheRecovery) {
  lay_old_set();
  ASSERT_TRUE(install_geodata_files(source(), data()));
  const FileSet switched = live();
  const fs::path copy = data() / record().backup / "Country.mmdb";
  std::string bytes = read_file(copy);
  bytes[3] ^= 0x20;
  write_file(copy, bytes);
  auto recovered = recover_geo_transaction(data());
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().message(), "Geo 更新备份校验失败，无法自动恢复");
  EXPECT_EQ(live(), switched);
}

TEST_F(GeoSwitch, MissingBackupsReportTheFirstAfterCheckingTheRest) {
  lay_old_set();
  ASSERT_TRUE(install_geodata_files(source(), data()));
  const fs::path backup = data() / record().backup;
  fs::remove(backup / "GeoSite.dat");
  fs::remove(backup / "ASN.mmdb");
  auto recovered = recover_geo_transaction(data());
  ASSERT_FALSE(recovered);
  EXPECT_NE(recovered.error().payload<GeoBackupIncomplete>(), nullptr);
  EXPECT_EQ(recovered.error().message(), "Geo 备份文件：" + (backup / "GeoSite.dat").string());
  EXPECT_EQ(recovered.error().cause()->message(), "Geo 更新备份不完整，无法自动恢复");
}

TEST_F(GeoSwitch, AForeignCommittedMarkerIsLeftAlone) {
  fs::create_directories(data() / ".geo-backup-abc123");
  write_file(data() / ".geo-backup-abc123.committed", R"({"backup":".geo-backup-zzz999"})");
  fs::create_directories(data() / ".geo-backup-own111");
  write_file(data() / ".geo-backup-own111.committed", R"({"backup":".geo-backup-own111"})");
  ASSERT_TRUE(recover_geo_transaction(data()));
  EXPECT_TRUE(fs::exists(data() / ".geo-backup-abc123.committed"));
  EXPECT_TRUE(fs::exists(data() / ".geo-backup-abc123"));
  EXPECT_FALSE(fs::exists(data() / ".geo-backup-own111.committed"));
  EXPECT_FALSE(fs::exists(data() / ".geo-backup-own111"));
}

TEST_F(GeoSwitch, AnEarlierRecordRestoresTheWholeBackedUpSet) {
  lay_old_set();
  const FileSet before = live();
  fs::create_directories(data() / ".geo-backup-old000");
  for (std::string_view name : kGeoTransactionFiles)
    fs::copy_file(data() / name, data() / ".geo-backup-old000" / name);
  for (std::string_view name : kGeoTransactionFiles)
    fs::copy_file(source() / name, data() / name, fs::copy_options::overwrite_existing);
  write_file(data() / "geo-transaction.json", R"({"backup":".geo-backup-old000"})");
  ASSERT_TRUE(recover_geo_transaction(data()));
  EXPECT_EQ(live(), before);
  EXPECT_FALSE(fs::exists(data() / ".geo-backup-old000"));
}

// --- the packaged set at engine start ---------------------------------------------

class PackagedGeodata : public GeoSwitch {
 protected:
  fs::path resources() const { return dir_->path() / "resources"; }
  void lay_packaged(const std::string& version) {
    testing::write_geodata_set(resources(), "packaged", version);
  }
};

TEST_F(PackagedGeodata, AFirstStartInstallsThePackagedSetWithoutAStamp) {
  lay_packaged("packaged · 2024-06-01T00:00:00Z");
  fs::remove_all(data());
  auto installed = install_packaged_geodata(resources(), data(), true);
  ASSERT_TRUE(installed) << installed.error().chain_text();
  EXPECT_EQ(installed->version, "packaged · 2024-06-01T00:00:00Z");
  EXPECT_FALSE(installed->installed_at);
  EXPECT_EQ(live(), testing::geodata_files_of(resources()));
  EXPECT_FALSE(fs::exists(data() / "geo-transaction.json"));
  EXPECT_TRUE(entries_with_prefix(data(), ".geo-backup-").empty());
}

TEST_F(PackagedGeodata, AValidLocalSetStaysWhenReplacingIsNotAllowed) {
  lay_old_set();
  const FileSet before = live();
  lay_packaged("packaged · 2030-01-01T00:00:00Z");
  // Not even read: a broken packaged manifest changes nothing.
  write_file(resources() / "geodata.json", "{");
  auto kept = install_packaged_geodata(resources(), data(), false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->version, "old · 2025-01-01T00:00:00Z");
  EXPECT_EQ(live(), before);
}

TEST_F(PackagedGeodata, ANewerPackagedSetReplacesTheLocalOne) {
  lay_old_set();
  lay_packaged("packaged · 2030-01-01T00:00:00Z");
  auto replaced = install_packaged_geodata(resources(), data(), true);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->version, "packaged · 2030-01-01T00:00:00Z");
  EXPECT_EQ(live(), testing::geodata_files_of(resources()));

  // An older one does not.
  lay_old_set();
  lay_packaged("packaged · 2020-01-01T00:00:00Z");
  EXPECT_EQ(install_packaged_geodata(resources(), data(), true)->version,
            "old · 2025-01-01T00:00:00Z");
}

TEST_F(PackagedGeodata, ABrokenLocalSetIsReplacedEvenWhenReplacingIsNotAllowed) {
  lay_old_set();
  write_file(data() / "GeoIP.dat", "damaged");
  lay_packaged("packaged · 2020-01-01T00:00:00Z");
  auto replaced = install_packaged_geodata(resources(), data(), false);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->version, "packaged · 2020-01-01T00:00:00Z");
}

TEST_F(PackagedGeodata, NoValidSetAnywhereAsksForAReinstall) {
  lay_packaged("packaged · 2024-06-01T00:00:00Z");
  fs::remove(resources() / "GeoSite.dat");
  auto failed = install_packaged_geodata(resources(), data(), true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "安装包离线 Geo 数据不完整，请重新安装");
  EXPECT_EQ(failed.error().cause()->message(), "Geo 数据 GeoSite.dat 缺失");
  EXPECT_EQ(live(), kNoFiles);
}

TEST_F(PackagedGeodata, AVanishedBackupKeepsAVerifiedLiveSetAndItsEvidence) {
  lay_old_set();
  lay_packaged("packaged · 2020-01-01T00:00:00Z");
  ASSERT_TRUE(install_geodata_files(source(), data()));
  ASSERT_TRUE(stamp_geo_install_time(data()));
  const std::string backup = record().backup;
  fs::remove(data() / backup / "GeoIP.dat");

  auto salvaged = install_packaged_geodata(resources(), data(), true);
  ASSERT_TRUE(salvaged) << salvaged.error().chain_text();
  EXPECT_EQ(salvaged->version, "new · 2025-02-01T00:00:00Z");
  EXPECT_FALSE(fs::exists(data() / "geo-transaction.json"));
  // The unconfirmed switch's stamp is taken back; the backup stays.
  EXPECT_FALSE(verify_geo_manifest(data())->installed_at);
  EXPECT_TRUE(fs::is_directory(data() / backup));
  const auto recovery = entries_with_prefix(data(), ".geo-recovery-");
  ASSERT_EQ(recovery.size(), 1u);
  EXPECT_TRUE(fs::exists(data() / recovery[0] / "geo-transaction.json"));
  EXPECT_TRUE(fs::exists(data() / recovery[0] / "geodata.json"));
}

TEST_F(PackagedGeodata, AVanishedBackupWithADamagedLiveSetKeepsEverything) {
  lay_old_set();
  lay_packaged("packaged · 2020-01-01T00:00:00Z");
  ASSERT_TRUE(install_geodata_files(source(), data()));
  fs::remove(data() / record().backup / "GeoIP.dat");
  write_file(data() / "ASN.mmdb", "half");
  auto failed = install_packaged_geodata(resources(), data(), true);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().ends_with("；当前 Geo 数据也未能安全保留。请保留 " +
                                                 (data() / "geo-transaction.json").string() +
                                                 " 及 .geo-backup-*，不要直接删除恢复记录"))
      << failed.error().message();
  EXPECT_TRUE(fs::exists(data() / "geo-transaction.json"));
}

// --- interruptions at every step ---------------------------------------------------

struct Scenario {
  std::string name;
  bool old_set;  // the data directory holds a set before the switch
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

class GeoSwitchCrash : public GeoSwitch, public ::testing::WithParamInterface<Scenario> {
 protected:
  void SetUp() override {
    GeoSwitch::SetUp();
    if (GetParam().old_set) lay_old_set();
    before_ = live();
    testing::write_geodata_set(resources(), "packaged", testing::kPackagedGeoVersion);
  }

  fs::path resources() const { return dir_->path() / "resources"; }

  // The engine's side of a switch: install, stamp, commit; recovery when a
  // step after the install fails. True when the switch was reported done.
  bool switch_set(TransactionFiles& files) {
    if (!install_geodata_files(source(), data(), files)) return false;
    if (stamp_geo_install_time(data(), files) && mark_geo_committed(data(), files)) return true;
    (void)recover_geo_transaction(data(), files);
    return false;
  }

  // The next start on the real file system: the packaged set's step of the
  // engine's open, which keeps a valid live set.
  void expect_whole_set_after_restart(bool reported_done, const std::string& where) {
    auto opened = install_packaged_geodata(resources(), data(), false);
    ASSERT_TRUE(opened) << where << ": " << opened.error().chain_text();
    EXPECT_FALSE(fs::exists(data() / "geo-transaction.json")) << where;
    for (const std::string& name : entries_with_prefix(data(), ".geo-backup-"))
      EXPECT_FALSE(name.ends_with(".committed")) << where;
    const FileSet now = live();
    const bool is_old =
        GetParam().old_set ? now == before_ : opened->version == testing::kPackagedGeoVersion;
    const bool is_new = opened->version == "new · 2025-02-01T00:00:00Z";
    EXPECT_TRUE(is_old || is_new) << where << ": version " << opened->version;
    EXPECT_EQ(verify_geo_manifest(data()).value(), *opened) << where;
    if (reported_done) {
      EXPECT_TRUE(is_new) << where << ": a reported switch was undone";
    }
    // The directory takes the next switch.
    EXPECT_TRUE(install_geodata_files(source(), data())) << where;
    EXPECT_TRUE(recover_geo_transaction(data())) << where;
  }

  FileSet before_;
};

TEST_P(GeoSwitchCrash, RunsThroughWithoutInterruption) {
  auto& files = system_transaction_files();
  ASSERT_TRUE(switch_set(files));
  expect_whole_set_after_restart(true, "no interruption");
}

TEST_P(GeoSwitchCrash, SingleFailureAtEveryStep) {
  for (std::size_t n = 1;; ++n) {
    start_over();
    auto files = HookedFiles::failing_once_at(n);
    const bool done = switch_set(files);
    const std::string where = "failure at step " + std::to_string(n);
    expect_whole_set_after_restart(done, where);
    if (!files.refused()) {
      EXPECT_TRUE(done) << where;
      break;
    }
  }
}

TEST_P(GeoSwitchCrash, ProcessDiesAtEveryStep) {
  for (std::size_t n = 1;; ++n) {
    start_over();
    auto files = HookedFiles::crashing_at(n);
    const bool done = switch_set(files);
    expect_whole_set_after_restart(done, "crash at step " + std::to_string(n));
    if (!files.refused()) break;
  }
}

TEST_P(GeoSwitchCrash, RecoveryItselfDiesAtEveryStep) {
  for (std::size_t n = 1;; ++n) {
    start_over();
    ASSERT_TRUE(install_geodata_files(source(), data()));
    ASSERT_TRUE(stamp_geo_install_time(data()));
    auto files = HookedFiles::crashing_at(n);
    auto first = recover_geo_transaction(data(), files);
    const std::string where = "recovery crash at step " + std::to_string(n);
    expect_whole_set_after_restart(false, where);
    if (!files.refused()) {
      ASSERT_TRUE(first) << where;
      break;
    }
  }
}

// A real child process runs the switch and is killed with SIGKILL just
// before step N; the parent then plays the next start.
TEST_P(GeoSwitchCrash, ChildKilledAtEveryStep) {
  for (std::size_t n = 1;; ++n) {
    start_over();
    const KilledChild child =
        run_child_killed_at(n, [&](TransactionFiles& files) { return switch_set(files); });
    const bool reached = child.reached;
    const int status = child.status;
    const std::string where = "child killed at step " + std::to_string(n);
    if (reached) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << where;
      expect_whole_set_after_restart(false, where);
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status)) << where;
    EXPECT_EQ(WEXITSTATUS(status), 0) << where;
    expect_whole_set_after_restart(true, where);
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(Geodata, GeoSwitchCrash,
                         ::testing::Values(Scenario{"OverAnOldSet", true},
                                           Scenario{"FirstInstall", false}),
                         test_support::CaseName());

}  // namespace
}  // namespace vantrell::core
