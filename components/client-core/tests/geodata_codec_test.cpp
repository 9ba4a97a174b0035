// The JSON forms of the geodata records (geodata.json, geo-transaction.json)
// and of the two release feeds' replies: members written in table order,
// optional members written or left out as each record says, unknown keys
// skipped, and the reader's refusals.

#include <gtest/gtest.h>

#include <string>

#include "client-core/codec/json.hpp"
#include "client-core/geodata/geo_manifest.hpp"
#include "client-core/update/metadata.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

using test_support::CaseName;

GeoManifest sample_manifest() {
  return GeoManifest{"latest · 2025-01-02T03:04:05Z",
                     1735787045,
                     std::nullopt,
                     {GeoFile{"GeoIP.dat", "https://h/geoip.dat", std::string(64, 'a'), 55}}};
}

TEST(GeodataCodec, ManifestWritesInstalledAtOnlyWhenSet) {
  GeoManifest manifest = sample_manifest();
  EXPECT_EQ(encode_json(manifest).value(),
            R"({"version":"latest · 2025-01-02T03:04:05Z","updated":1735787045,"files":[)"
            R"({"name":"GeoIP.dat","source":"https://h/geoip.dat","sha256":")" +
                std::string(64, 'a') + R"(","size":55}]})");
  manifest.installed_at = 7;
  const std::string text = encode_json(manifest).value();
  EXPECT_NE(text.find(R"("updated":1735787045,"installed_at":7,"files":)"), std::string::npos)
      << text;
  EXPECT_EQ(decode_json<GeoManifest>(text).value(), manifest);
  // The pretty form of the manifest file reads back the same.
  EXPECT_EQ(decode_json<GeoManifest>(encode_json_pretty(manifest).value()).value(), manifest);
}

TEST(GeodataCodec, NullOrMissingInstallTimeIsUnset) {
  for (const char* text : {R"({"version":"v","updated":1,"installed_at":null,"files":[]})",
                           R"({"files":[],"updated":1,"version":"v"})", R"(["v",1,null,[]])"}) {
    auto manifest = decode_json<GeoManifest>(text);
    ASSERT_TRUE(manifest) << text << ": " << manifest.error().text();
    EXPECT_FALSE(manifest->installed_at) << text;
  }
}

struct RefusalCase {
  std::string name;
  std::string text;
  std::string message;  // the start of the error text
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class ManifestRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ManifestRefusals, AreRefusedWithTheReadersText) {
  auto manifest = decode_json<GeoManifest>(GetParam().text);
  ASSERT_FALSE(manifest);
  EXPECT_TRUE(manifest.error().text().starts_with(GetParam().message)) << manifest.error().text();
}

std::string with_file(const std::string& file) {
  return R"({"version":"v","updated":1,"files":[)" + file + "]}";
}

INSTANTIATE_TEST_SUITE_P(
    Geodata, ManifestRefusals,
    ::testing::Values(
        RefusalCase{"NoUpdated", R"({"version":"v","files":[]})", "missing field `updated`"},
        RefusalCase{"NegativeSize",
                    with_file(R"({"name":"a","source":"s","sha256":"x","size":-1})"),
                    "invalid value: integer `-1`, expected u64"},
        RefusalCase{"FractionalSize",
                    with_file(R"({"name":"a","source":"s","sha256":"x","size":1.5})"),
                    "invalid type: floating point `1.5`, expected u64"},
        RefusalCase{
            "SizeBeyond64Bits",
            with_file(R"({"name":"a","source":"s","sha256":"x","size":18446744073709551616})"),
            "invalid type: floating point"},
        RefusalCase{"NameTwice",
                    with_file(R"({"name":"a","name":"b","source":"s","sha256":"x","size":1})"),
                    "duplicate field `name`"},
        RefusalCase{"ArrayEndsEarly", R"(["v",1])",
                    "invalid length 3, expected struct GeoManifest with 4 elements"},
        RefusalCase{"NotARecord", R"("v")",
                    "invalid type: string \"v\", expected struct GeoManifest"}),
    CaseName());

TEST(GeodataCodec, FileSizesCoverTheWholeUnsignedRange) {
  for (const char* size : {"0", "18446744073709551615"}) {
    auto manifest = decode_json<GeoManifest>(
        with_file(std::string(R"({"name":"a","source":"s","sha256":"x","size":)") + size + "}"));
    ASSERT_TRUE(manifest) << size;
  }
}

TEST(GeodataCodec, UnknownKeysAreSkippedEverywhere) {
  const std::string extra = R"("extra":[{"deep":[1,{"x":null}]}])";
  auto manifest = decode_json<GeoManifest>(R"({"version":"v",)" + extra +
                                           R"(,"updated":1,"files":[{"name":"a",)" + extra +
                                           R"(,"source":"s","sha256":"x","size":1}]})");
  ASSERT_TRUE(manifest) << manifest.error().text();
  auto release = decode_json<geodata::Release>(
      R"({"tag_name":"t",)" + extra + R"(,"published_at":"p","assets":[{"name":"a","size":1,)" +
      extra + R"(,"browser_download_url":"u"}]})");
  ASSERT_TRUE(release) << release.error().text();
  EXPECT_EQ(release->assets.at(0).browser_download_url, "u");
  EXPECT_FALSE(release->assets.at(0).digest);
}

TEST(GeodataCodec, GeodataReleaseNeedsItsPublicationTime) {
  auto null_time =
      decode_json<geodata::Release>(R"({"tag_name":"t","published_at":null,"assets":[]})");
  ASSERT_FALSE(null_time);
  auto no_time = decode_json<geodata::Release>(R"({"tag_name":"t","assets":[]})");
  ASSERT_FALSE(no_time);
  EXPECT_TRUE(no_time.error().text().starts_with("missing field `published_at`"));
}

TEST(GeodataCodec, ReleaseAssetDigestIsOptionalButNotInTheArrayForm) {
  auto null_digest = decode_json<geodata::ReleaseAsset>(
      R"({"name":"a","size":1,"digest":null,"browser_download_url":"u"})");
  ASSERT_TRUE(null_digest);
  EXPECT_FALSE(null_digest->digest);
  EXPECT_TRUE(decode_json<geodata::ReleaseAsset>(R"(["a",1,null,"u"])"));
  auto short_array = decode_json<geodata::ReleaseAsset>(R"(["a",1])");
  ASSERT_FALSE(short_array);
  EXPECT_TRUE(short_array.error().text().starts_with(
      "invalid length 2, expected struct ReleaseAsset with 4 elements"));
}

TEST(GeodataCodec, ProgramReleaseAssetsDefaultToEmptyButRefuseNull) {
  auto no_assets =
      decode_json<update::Release>(R"({"tag_name":"v1","draft":false,"prerelease":true})");
  ASSERT_TRUE(no_assets) << no_assets.error().text();
  EXPECT_TRUE(no_assets->assets.empty());
  EXPECT_TRUE(no_assets->prerelease);
  EXPECT_FALSE(decode_json<update::Release>(
      R"({"tag_name":"v1","draft":false,"prerelease":false,"assets":null})"));
  // An asset's array form may end before its digest.
  auto asset = decode_json<update::Asset>(R"(["vantrell.deb",12])");
  ASSERT_TRUE(asset);
  EXPECT_FALSE(asset->digest);
  auto wrong = decode_json<update::Release>(R"("v1")");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(
      wrong.error().text().starts_with("invalid type: string \"v1\", expected struct Release"));
}

TEST(GeodataCodec, TransactionWritesUnsetListsAsNull) {
  EXPECT_EQ(encode_json(Transaction{".geo-backup-abc123", std::nullopt}).value(),
            R"({"backup":".geo-backup-abc123","files":null})");
  auto earlier = decode_json<Transaction>(R"({"backup":".geo-backup-abc123"})");
  ASSERT_TRUE(earlier);
  EXPECT_FALSE(earlier->files);

  Transaction record{".geo-backup-abc123",
                     std::vector<BackupFile>{{"GeoIP.dat", BackupContents{"d", 3}},
                                             {"geodata.json", std::nullopt}}};
  const std::string text = encode_json(record).value();
  EXPECT_EQ(text, R"({"backup":".geo-backup-abc123","files":[{"name":"GeoIP.dat","contents":)"
                  R"({"sha256":"d","size":3}},{"name":"geodata.json","contents":null}]})");
  EXPECT_EQ(decode_json<Transaction>(text).value(), record);
  auto one_element = decode_json<BackupFile>(R"(["GeoIP.dat"])");
  ASSERT_FALSE(one_element);
  EXPECT_TRUE(one_element.error().text().starts_with(
      "invalid length 1, expected struct BackupFile with 2 elements"));
}

}  // namespace
}  // namespace vantrell::core
