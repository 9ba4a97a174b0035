// A geodata set against its manifest: every kind of bad entry refused with
// its own text, the ordering of two sets by the time at the end of their
// versions, and the status and summary texts.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client-core/codec/json.hpp"
#include "client-core/geodata/geo_files.hpp"
#include "geodata_set.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

namespace fs = std::filesystem;
using test_support::CaseName;
using test_support::TempDir;

void write_manifest(const fs::path& dir, const GeoManifest& manifest) {
  test_support::write_file(dir / "geodata.json", encode_json_pretty(manifest).value());
}

struct BadSet {
  std::string name;
  // Spoils a valid set in `dir` whose manifest is `manifest`.
  std::function<void(const fs::path& dir, GeoManifest& manifest)> spoil;
  std::string message;            // the outermost message
  std::string cause_prefix = "";  // the start of the cause, when there is one
};

void PrintTo(const BadSet& c, std::ostream* os) {
  *os << c.name;
}

class GeoSetRefusals : public ::testing::TestWithParam<BadSet> {};

TEST_P(GeoSetRefusals, NameTheirOwnFault) {
  TempDir dir;
  GeoManifest manifest = testing::write_geodata_set(dir.path(), "set", "v");
  GetParam().spoil(dir.path(), manifest);
  auto verified = verify_geo_manifest(dir.path());
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().message(), GetParam().message) << verified.error().chain_text();
  if (!GetParam().cause_prefix.empty()) {
    ASSERT_NE(verified.error().cause(), nullptr);
    EXPECT_TRUE(verified.error().cause()->message().starts_with(GetParam().cause_prefix))
        << verified.error().chain_text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Geodata, GeoSetRefusals,
    ::testing::Values(
        BadSet{"NoManifest",
               [](const fs::path& d, GeoManifest&) { fs::remove(d / "geodata.json"); },
               "Geo 数据清单缺失", "No such file or directory"},
        BadSet{"ManifestNotJson",
               [](const fs::path& d, GeoManifest&) {
                 test_support::write_file(d / "geodata.json", "{\"version\":");
               },
               "EOF while parsing a value at line 1 column 11"},
        BadSet{"FiveEntries",
               [](const fs::path& d, GeoManifest& m) {
                 m.files.push_back(m.files[0]);
                 write_manifest(d, m);
               },
               "Geo 数据清单不完整"},
        BadSet{"ThreeEntries",
               [](const fs::path& d, GeoManifest& m) {
                 m.files.pop_back();
                 write_manifest(d, m);
               },
               "Geo 数据清单不完整"},
        BadSet{"TwoEntriesShareAName",
               [](const fs::path& d, GeoManifest& m) {
                 m.files[3] = m.files[0];
                 write_manifest(d, m);
               },
               "Geo 数据清单缺少必要文件"},
        BadSet{"UpperCaseDigest",
               [](const fs::path& d, GeoManifest& m) {
                 for (GeoFile& f : m.files)
                   for (char& c : f.sha256)
                     c = static_cast<char>(std::toupper(c));
                 write_manifest(d, m);
               },
               "Geo 数据 GeoIP.dat 校验失败"},
        BadSet{"SizeNotAsListed",
               [](const fs::path& d, GeoManifest& m) {
                 m.files[1].size += 1;
                 write_manifest(d, m);
               },
               "Geo 数据 GeoSite.dat 校验失败"},
        BadSet{"ContentChangedSameSize",
               [](const fs::path& d, GeoManifest&) {
                 std::string text = test_support::read_file(d / "Country.mmdb");
                 text[0] ^= 1;
                 test_support::write_file(d / "Country.mmdb", text);
               },
               "Geo 数据 Country.mmdb 校验失败"},
        BadSet{"EmptyFileListedAsEmpty",
               [](const fs::path& d, GeoManifest& m) {
                 test_support::write_file(d / "ASN.mmdb", "");
                 m.files[3].size = 0;
                 m.files[3].sha256 =
                     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
                 write_manifest(d, m);
               },
               "Geo 数据 ASN.mmdb 校验失败"},
        BadSet{"FileMissing",
               [](const fs::path& d, GeoManifest&) { fs::remove(d / "Country.mmdb"); },
               "Geo 数据 Country.mmdb 缺失", "No such file or directory"}),
    CaseName());

TEST(GeoSet, AValidSetReturnsItsManifest) {
  TempDir dir;
  const GeoManifest written = testing::write_geodata_set(dir.path(), "set", "v");
  EXPECT_EQ(verify_geo_manifest(dir.path()).value(), written);
  // Entries in another order are found by name.
  GeoManifest reordered = written;
  std::swap(reordered.files[0], reordered.files[3]);
  write_manifest(dir.path(), reordered);
  EXPECT_EQ(verify_geo_manifest(dir.path()).value(), reordered);
}

struct OrderCase {
  std::string name;
  std::string packaged;
  std::string local;
  bool newer;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

class GeoOrdering : public ::testing::TestWithParam<OrderCase> {};

TEST_P(GeoOrdering, ComparesTheInstantsAtTheEndOfTheVersions) {
  TempDir packaged;
  testing::write_geodata_set(packaged.path(), "packaged", GetParam().packaged);
  GeoManifest local;
  local.version = GetParam().local;
  EXPECT_EQ(packaged_geodata_is_newer(packaged.path(), local, true), GetParam().newer);
  EXPECT_FALSE(packaged_geodata_is_newer(packaged.path(), local, false));
}

INSTANTIATE_TEST_SUITE_P(
    Geodata, GeoOrdering,
    ::testing::Values(
        OrderCase{"LaterInUtc", "latest · 2025-01-02T03:04:05Z",
                  "latest · 2025-01-01T00:00:00+08:00", true},
        OrderCase{"Identical", "latest · 2025-01-02T03:04:05Z", "latest · 2025-01-02T03:04:05Z",
                  false},
        OrderCase{"SameInstantOtherOffset", "2025-01-01T08:00:00+08:00", "x 2025-01-01T00:00:00z",
                  false},
        OrderCase{"FractionDecides", "a 2025-01-01T00:00:00.5Z", "a 2025-01-01T00:00:00.25Z", true},
        OrderCase{"SpaceSeparatorIsNoWord", "a 2025-01-02 03:04:05Z", "a 2025-01-01T00:00:00Z",
                  false},
        OrderCase{"PackagedWithoutTime", "latest", "a 2020-01-01T00:00:00Z", false},
        OrderCase{"LocalWithoutTime", "b 2030-01-01T00:00:00Z", "latest", false},
        OrderCase{"NotADate", "b 2030-02-30T00:00:00Z", "a 2020-01-01T00:00:00Z", false},
        OrderCase{"TrailingBlanksIgnored", "b 2030-01-01T00:00:00Z\u3000 ",
                  "a 2020-01-01T00:00:00Z", true}),
    CaseName());

TEST(GeoOrdering, APackagedManifestThatCannotBeReadIsNotNewer) {
  TempDir packaged;
  GeoManifest local;
  local.version = "a 2020-01-01T00:00:00Z";
  EXPECT_FALSE(packaged_geodata_is_newer(packaged.path(), local, true));
}

TEST(GeoStatusText, EnglishFormOfTheChineseLine) {
  EXPECT_EQ(geodata_status_text("数据版本：x\n本机上次更新：暂无记录", true),
            "Data version: x\nLast updated locally: No record");
  EXPECT_EQ(
      geodata_status_text("数据版本：a\n本机上次更新：b\n本机上次更新：2025-01-01 00:00:00", true),
      "Data version: a\n本机上次更新：b\nLast updated locally: 2025-01-01 00:00:00");
  EXPECT_EQ(geodata_status_text("数据版本：x\n本机上次更新：暂无记录", false),
            "数据版本：x\n本机上次更新：暂无记录");
  EXPECT_EQ(geodata_status_text("版本：x\n本机上次更新：暂无记录", true),
            "版本：x\n本机上次更新：暂无记录");
  EXPECT_EQ(geodata_status_text("数据版本：x", true), "数据版本：x");
}

struct SummaryCase {
  std::string name;
  std::string version;
  std::optional<std::uint64_t> installed_at;
  std::string text;
};

void PrintTo(const SummaryCase& c, std::ostream* os) {
  *os << c.name;
}

class GeoSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(GeoSummary, ShowsVersionAndInstallTimeInTheLocalZone) {
  test_support::ScopedEnv zone("TZ", "UTC");
  GeoManifest manifest;
  manifest.version = GetParam().version;
  manifest.installed_at = GetParam().installed_at;
  EXPECT_EQ(geodata_summary_text(manifest), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Geodata, GeoSummary,
    ::testing::Values(
        SummaryCase{"DownloadedRelease", "latest · 2025-01-02T03:04:05Z", 1735787045,
                    "数据版本：latest · 2025-01-02 03:04:05\n本机上次更新：2025-01-02 03:04:05"},
        SummaryCase{"OffsetConverted", "202501010000 · 2025-01-01T00:00:00+08:00", std::nullopt,
                    "数据版本：202501010000 · 2024-12-31 16:00:00\n本机上次更新：暂无记录"},
        SummaryCase{"OnlyATimestamp", "2025-01-31T08:05:00Z", 0,
                    "数据版本：2025-01-31 08:05:00\n本机上次更新：1970-01-01 00:00:00"},
        SummaryCase{"PlainTag", "latest", std::nullopt, "数据版本：latest\n本机上次更新：暂无记录"},
        SummaryCase{"OnlyBlanks", "   ", std::nullopt, "数据版本：   \n本机上次更新：暂无记录"},
        SummaryCase{"InstallTimeBeyondTheCalendar", "v", 185480451504000ull,
                    "数据版本：v\n本机上次更新：暂无记录"}),
    CaseName());

}  // namespace
}  // namespace vantrell::core
