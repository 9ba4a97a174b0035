// The profile index on a real data directory (loading, the upgrade of
// entries without the built-in marker, refusals, saving), profile ids and
// file paths, and the acceptance or refusal of a subscription text.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "client-core/config/profile_index.hpp"
#include "client-core/config/subscription_config.hpp"
#include "client-core/i18n/catalogue.hpp"
#include "client-core/storage/files.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

constexpr const char* kIdA = "6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11";
constexpr const char* kIdB = "0b2d4f60-1a3c-4e5f-8091-a2b3c4d5e6f7";

std::string entry_json(const std::string& id, const std::string& name, const std::string& source,
                       const std::string& tail = "") {
  return "{\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"source\":\"" + source +
         "\",\"updated\":1700000000" + tail + "}";
}

class ProfileIndex : public ::testing::Test {
 protected:
  ProfileIndex() { fs::create_directories(data() / "profiles"); }
  const fs::path& data() const { return dir_.path(); }
  fs::path index() const { return data() / "profiles.json"; }
  void write_profile(const std::string& id, std::string_view text) {
    write_file(data() / "profiles" / (id + ".yaml"), text);
  }

 private:
  TempDir dir_;
};

TEST_F(ProfileIndex, MissingIndexIsEmptyAndNotCreated) {
  for (bool upgrade : {false, true}) {
    auto profiles = load_profiles_index(data(), upgrade);
    ASSERT_TRUE(profiles) << profiles.error().chain_text();
    EXPECT_TRUE(profiles->empty());
    EXPECT_FALSE(fs::exists(index()));
  }
}

TEST_F(ProfileIndex, SavedFormReadsBack) {
  ASSERT_TRUE(save_profiles_index(data(), {}));
  EXPECT_EQ(read_file(index()), "[]");

  const std::vector<Profile> profiles = {
      {.id = kIdA,
       .name = "机场",
       .source = "https://example.com/sub",
       .updated = 42,
       .usage = "已用 1 GiB",
       .builtin = false},
      {.id = kIdB,
       .name = std::string(kBuiltinProfileName),
       .source = "default.yaml",
       .updated = 0,
       .usage = std::nullopt,
       .builtin = true},
  };
  ASSERT_TRUE(save_profiles_index(data(), profiles));
  EXPECT_EQ(
      read_file(index()),
      "[\n  {\n    \"id\": \"6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11\",\n    \"name\": \"机场\",\n"
      "    \"source\": \"https://example.com/sub\",\n    \"updated\": 42,\n"
      "    \"usage\": \"已用 1 GiB\",\n    \"builtin\": false\n  },\n"
      "  {\n    \"id\": \"0b2d4f60-1a3c-4e5f-8091-a2b3c4d5e6f7\",\n    \"name\": \"默认直连\",\n"
      "    \"source\": \"default.yaml\",\n    \"updated\": 0,\n    \"usage\": null,\n"
      "    \"builtin\": true\n  }\n]");
  auto loaded = load_profiles_index(data(), true);
  ASSERT_TRUE(loaded) << loaded.error().chain_text();
  EXPECT_EQ(*loaded, profiles);
}

// --- the upgrade of entries without `builtin` -------------------------------------

struct UpgradeCase {
  std::string name;
  std::string entry_name;
  std::string source;
  std::optional<std::string> profile_file;  // the entry's YAML file, when there is one
  bool builtin;
  std::string source_after;
};

void PrintTo(const UpgradeCase& c, std::ostream* os) {
  *os << c.name;
}

std::string legacy_with_one_byte_changed() {
  std::string text(kLegacyDefaultProfileText);
  text.back() = ' ';
  return text;
}

class ProfileIndexUpgrade : public ProfileIndex,
                            public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(ProfileIndexUpgrade, EntryWithoutMarker) {
  const UpgradeCase& c = GetParam();
  if (c.profile_file) write_profile(kIdA, *c.profile_file);
  const std::string text = "[" + entry_json(kIdA, c.entry_name, c.source) + "]";
  write_file(index(), text);

  const Profile expected{.id = kIdA,
                         .name = c.entry_name,
                         .source = c.source_after,
                         .updated = 1700000000,
                         .usage = std::nullopt,
                         .builtin = c.builtin};

  // Without the flag the file stays as it is, but the entry is settled.
  auto plain = load_profiles_index(data(), false);
  ASSERT_TRUE(plain) << plain.error().chain_text();
  EXPECT_EQ(*plain, std::vector<Profile>{expected});
  EXPECT_EQ(read_file(index()), text);

  // With the flag the index is written back with the marker.
  auto upgraded = load_profiles_index(data(), true);
  ASSERT_TRUE(upgraded) << upgraded.error().chain_text();
  EXPECT_EQ(*upgraded, std::vector<Profile>{expected});
  EXPECT_EQ(read_file(index()), write_profiles_json({expected}));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ProfileIndexUpgrade,
    ::testing::Values(
        UpgradeCase{"InstalledDefaultPath", "默认直连", "/opt/vantrell/resources/default.yaml",
                    std::nullopt, true, "/opt/vantrell/resources/default.yaml"},
        UpgradeCase{"LegacyDefaultText", "默认直连", "", std::string(kLegacyDefaultProfileText),
                    true, "default.yaml"},
        UpgradeCase{"LegacyTextOneByteOff", "默认直连", "", legacy_with_one_byte_changed(), false,
                    ""},
        UpgradeCase{"LegacyTextWithMore", "默认直连", "",
                    std::string(kLegacyDefaultProfileText) + "\n", false, ""},
        UpgradeCase{"EmptySourceWithoutFile", "默认直连", "", std::nullopt, false, ""},
        UpgradeCase{"WebAddressNamedDefault", "默认直连", "https://example.com/default.yaml",
                    std::nullopt, false, "https://example.com/default.yaml"},
        UpgradeCase{"OtherName", "默认直连 ", "/opt/vantrell/resources/default.yaml", std::nullopt,
                    false, "/opt/vantrell/resources/default.yaml"},
        UpgradeCase{"OtherFileName", "默认直连", "/opt/vantrell/resources/default.yml",
                    std::nullopt, false, "/opt/vantrell/resources/default.yml"},
        UpgradeCase{"Subscription", "机场", "https://example.com/sub", std::nullopt, false,
                    "https://example.com/sub"}),
    CaseName());

TEST_F(ProfileIndex, StoredMarkerIsKeptAndNeedsNoRewrite) {
  // Both entries would be taken for the built-in profile by their name and
  // source; the stored values win, and null means not built in.
  write_profile(kIdB, kLegacyDefaultProfileText);
  const std::string text = "[" +
                           entry_json(kIdA, "默认直连", "/opt/default.yaml", ",\"builtin\":null") +
                           "," + entry_json(kIdB, "默认直连", "", ",\"builtin\":false") + "]";
  write_file(index(), text);
  auto profiles = load_profiles_index(data(), true);
  ASSERT_TRUE(profiles) << profiles.error().chain_text();
  ASSERT_EQ(profiles->size(), 2u);
  EXPECT_FALSE((*profiles)[0].builtin);
  EXPECT_FALSE((*profiles)[1].builtin);
  EXPECT_EQ((*profiles)[1].source, "");
  EXPECT_EQ(read_file(index()), text);
}

TEST_F(ProfileIndex, OneEntryWithoutMarkerRewritesTheWholeIndex) {
  write_profile(kIdB, kLegacyDefaultProfileText);
  write_file(index(), "[" + entry_json(kIdA, "机场", "https://a.example/s", ",\"builtin\":false") +
                          "," + entry_json("{" + std::string(kIdB) + "}", "默认直连", "") + "]");
  // The legacy file is looked up under the id exactly as stored: braces
  // included, so this entry's file is not found.
  auto profiles = load_profiles_index(data(), true);
  ASSERT_TRUE(profiles) << profiles.error().chain_text();
  EXPECT_FALSE((*profiles)[1].builtin);

  write_file(index(), "[" + entry_json(kIdA, "机场", "https://a.example/s", ",\"builtin\":false") +
                          "," + entry_json(kIdB, "默认直连", "") + "]");
  profiles = load_profiles_index(data(), true);
  ASSERT_TRUE(profiles) << profiles.error().chain_text();
  EXPECT_TRUE((*profiles)[1].builtin);
  EXPECT_EQ(read_file(index()), write_profiles_json(*profiles));
  EXPECT_NE(read_file(index()).find("\"source\": \"default.yaml\""), std::string::npos);
}

struct IndexRefusal {
  std::string name;
  std::string text;
  std::string cause;
};

void PrintTo(const IndexRefusal& c, std::ostream* os) {
  *os << c.name;
}

class ProfileIndexRefusal : public ProfileIndex,
                            public ::testing::WithParamInterface<IndexRefusal> {};

TEST_P(ProfileIndexRefusal, FormatError) {
  write_file(index(), GetParam().text);
  auto profiles = load_profiles_index(data(), true);
  ASSERT_FALSE(profiles);
  EXPECT_EQ(profiles.error().message(), "订阅索引格式错误：" + index().string());
  ASSERT_NE(profiles.error().cause(), nullptr);
  EXPECT_EQ(profiles.error().cause()->message(), GetParam().cause);
  EXPECT_EQ(read_file(index()), GetParam().text);
  EXPECT_EQ(localize_message(profiles.error().message(), Language::english),
            "Invalid subscription index: " + index().string());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ProfileIndexRefusal,
    ::testing::Values(
        IndexRefusal{"NotJson", "[", "EOF while parsing a list at line 1 column 1"},
        IndexRefusal{"NotAnArray", "{}",
                     "invalid type: map, expected a sequence at line 1 column 1"},
        IndexRefusal{"BuiltinAsString",
                     "[" + entry_json(kIdA, "a", "b", ",\"builtin\":\"true\"") + "]",
                     "invalid type: string \"true\", expected a boolean at line 1 column 108"},
        IndexRefusal{"NegativeUpdated", R"([{"id":"x","name":"a","source":"b","updated":-1}])",
                     "invalid value: integer `-1`, expected u64 at line 1 column 48"},
        IndexRefusal{"FractionalUpdated", R"([{"id":"x","name":"a","source":"b","updated":1.5}])",
                     "invalid type: floating point `1.5`, expected u64 at line 1 column 49"},
        IndexRefusal{"MissingId", R"([{"name":"a","source":"b","updated":1}])",
                     "missing field `id` at line 1 column 38"},
        IndexRefusal{"RepeatedKey", R"([{"id":"x","id":"y","name":"a","source":"b","updated":1}])",
                     "duplicate field `id` at line 1 column 16"}),
    CaseName());

TEST_F(ProfileIndex, UnreadableIndex) {
  fs::create_directories(index());
  auto profiles = load_profiles_index(data(), false);
  ASSERT_FALSE(profiles);
  EXPECT_EQ(profiles.error().chain_text(),
            "无法读取订阅索引：" + index().string() + ": Is a directory (os error 21)");
}

// --- ids and files ------------------------------------------------------------------

struct IdCase {
  std::string name;
  std::string id;
  bool valid;
};

void PrintTo(const IdCase& c, std::ostream* os) {
  *os << c.name;
}

class ProfileId : public ::testing::TestWithParam<IdCase> {};

TEST_P(ProfileId, FilePathKeepsTheIdAsStored) {
  const IdCase& c = GetParam();
  EXPECT_EQ(is_valid_profile_id(c.id), c.valid);
  auto path = profile_file_path("/data", c.id);
  if (c.valid) {
    ASSERT_TRUE(path) << path.error().chain_text();
    EXPECT_EQ(*path, fs::path("/data/profiles") / (c.id + ".yaml"));
  } else {
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message(), "配置 ID 无效");
    EXPECT_NE(path.error().cause(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ids, ProfileId,
    ::testing::Values(IdCase{"Hyphenated", "6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11", true},
                      IdCase{"UpperCase", "6F1C7A52-9B1E-4C55-8A34-0D2F5E7B9A11", true},
                      IdCase{"Braced", "{6F1C7A52-9B1E-4C55-8A34-0D2F5E7B9A11}", true},
                      IdCase{"UpperCaseUrn", "URN:UUID:6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11", true},
                      IdCase{"BareHex", "6f1c7a529b1e4c558a340d2f5e7b9a11", true},
                      IdCase{"FirstEightDigits", "6f1c7a52", false},
                      IdCase{"PathTraversal", "../6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11", false},
                      IdCase{"Empty", "", false},
                      IdCase{"BraceOnlyOpened", "{6f1c7a52-9b1e-4c55-8a34-0d2f5e7b9a11", false}),
    CaseName());

// --- subscription texts -----------------------------------------------------------

struct SubscriptionCase {
  std::string name;
  std::string text;
  std::string error;    // empty: accepted
  std::string english;  // the error as shown in English
};

void PrintTo(const SubscriptionCase& c, std::ostream* os) {
  *os << c.name;
}

class Subscription : public ::testing::TestWithParam<SubscriptionCase> {};

TEST_P(Subscription, AcceptedOrRefused) {
  const SubscriptionCase& c = GetParam();
  auto config = parse_subscription_config(c.text);
  if (c.error.empty()) {
    ASSERT_TRUE(config) << config.error().chain_text();
    return;
  }
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), c.error);
  EXPECT_EQ(localize_message(config.error().message(), Language::english), c.english);
}

const std::string kFormat = "订阅必须是 mihomo YAML 配置，而非节点链接或 Base64 文本";
const std::string kFormatEnglish = "The subscription must be a Mihomo YAML configuration";
const std::string kNoProxies = "配置中没有 proxies 或 proxy-providers";
const std::string kNoProxiesEnglish = "The configuration has no proxies or proxy-providers";
const std::string kYaml = "YAML 配置格式错误";
const std::string kYamlEnglish = "Invalid YAML configuration";

INSTANTIATE_TEST_SUITE_P(
    Texts, Subscription,
    ::testing::Values(
        SubscriptionCase{"EmptyProxies", "proxies: []\n", "", ""},
        SubscriptionCase{"OnlyProviders", "proxy-providers:\n  a:\n    type: http\n", "", ""},
        SubscriptionCase{"ProxiesNull", "mixed-port: 7890\nproxies:\n", "", ""},
        SubscriptionCase{"QuotedKey", "\"proxies\": []\n", "", ""},
        SubscriptionCase{"Base64Line", "dm1lc3M6Ly9leGFtcGxlCnRyb2phbjovL3Bhc3N3b3JkQGhvc3Q=\n",
                         kFormat, kFormatEnglish},
        SubscriptionCase{"NodeLinks",
                         "trojan://password@host.example:443#node-1\n"
                         "ss://YWVzLTI1Ni1nY206cGFzcw@host.example:8388#node-2\n",
                         kFormat, kFormatEnglish},
        SubscriptionCase{"List", "- proxies\n- rules\n", kFormat, kFormatEnglish},
        SubscriptionCase{"Empty", "", kFormat, kFormatEnglish},
        SubscriptionCase{"OnlyComments", "# nothing here\n", kFormat, kFormatEnglish},
        SubscriptionCase{"TaggedMapping", "!config\nproxies: []\n", kFormat, kFormatEnglish},
        SubscriptionCase{"NeitherKey", "rules:\n  - MATCH,DIRECT\n", kNoProxies, kNoProxiesEnglish},
        SubscriptionCase{"KeyOnlyNested", "dns:\n  proxies: []\n", kNoProxies, kNoProxiesEnglish},
        SubscriptionCase{"SyntaxError", "proxies: [\n", kYaml, kYamlEnglish},
        SubscriptionCase{"TwoDocuments", "proxies: []\n---\nproxies: []\n", kYaml, kYamlEnglish},
        SubscriptionCase{"RepeatedKey", "proxies: []\nproxies: []\n", kYaml, kYamlEnglish}),
    CaseName());

TEST(SubscriptionConfig, SyntaxErrorKeepsThePosition) {
  auto config = parse_subscription_config("proxies:\n  - a\n bad: [\n");
  ASSERT_FALSE(config);
  ASSERT_NE(config.error().payload<YamlReadError>(), nullptr);
  EXPECT_EQ(config.error().payload<YamlReadError>()->mark.line, 3u);
}

TEST(SubscriptionConfig, TenMiBIsTheLimit) {
  std::string text = "proxies: []\n#";
  text.resize(kTenMiB, 'x');
  auto config = parse_subscription_config(text);
  ASSERT_TRUE(config) << config.error().chain_text();
  EXPECT_TRUE(config->contains("proxies"));

  text.push_back('x');
  config = parse_subscription_config(text);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), "配置超过 10 MiB 限制");
  EXPECT_EQ(localize_message(config.error().message(), Language::english),
            "Configuration exceeds the 10 MiB limit");
}

TEST(SubscriptionConfig, IncompatibilityKinds) {
  struct Row {
    std::optional<SubscriptionIncompatibility> kind;
    std::uint8_t code;
    std::string message;
    std::string english;
  };
  const std::vector<Row> rows = {
      {SubscriptionIncompatibility::Format, 0, "订阅格式不兼容，请选择 Mihomo/Clash Meta YAML 订阅",
       "Incompatible subscription; use a Mihomo/Clash Meta YAML subscription"},
      {SubscriptionIncompatibility::Hint, 1,
       "订阅服务器返回客户端兼容提示节点，请选择 Mihomo/Clash Meta YAML 订阅",
       "The subscription server returned a compatibility notice; use a Mihomo/Clash Meta YAML "
       "subscription"},
      {std::nullopt, 2, "配置中没有 proxies 或 proxy-providers",
       "The configuration has no proxies or proxy-providers"},
  };
  for (const auto& row : rows) {
    const Error error =
        row.kind ? subscription_incompatibility_error(*row.kind) : Error(row.message);
    EXPECT_EQ(error.message(), row.message);
    EXPECT_EQ(localize_message(error.message(), Language::english), row.english);
    EXPECT_EQ(subscription_format_error_kind(error), row.code);
    // Recognised by its kind also when wrapped in further context.
    EXPECT_EQ(subscription_format_error_kind(error.context("订阅更新失败")), row.code);
  }
}

}  // namespace
}  // namespace vantrell::core
