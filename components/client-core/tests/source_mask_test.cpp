#include "client-core/config/source_mask.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "client-core/yaml/yaml_events.hpp"
#include "client-core/yaml/yaml_value.hpp"
#include "client-core/yaml/yaml_writer.hpp"

namespace vantrell::core {
namespace {

std::size_t line_feeds(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The masked text, or the text itself when masking changed nothing; the
// error's message when it failed.
std::string masked(std::string_view text, std::string_view secret = {}) {
  auto out = mask_credentials(text, secret, {});
  if (!out) return "error: " + out.error().message();
  return *out ? std::string((*out)->bytes()) : std::string(text);
}

std::string indented(std::string_view text) {
  auto out = indent_block_sequences(text, {});
  if (!out) return "error: " + out.error().message();
  return *out ? std::string((*out)->bytes()) : std::string(text);
}

TEST(SensitiveKeys, SpellingsOfTheCredentialKeys) {
  for (std::string_view key :
       {"password", "Proxy-Password", "my_api_key", "x_api_key", "AUTH", "private-key", "psk",
        "pre_shared_key_psk", "ip-reputation-key", "uuid", "Authorization", "client_secret",
        "access-token", "preshared-key"})
    EXPECT_TRUE(is_sensitive_key(key)) << key;
  for (std::string_view key :
       {"tokens", "authority", "passwords", "keyauth", "apikey", "name", "", "password_hint"})
    EXPECT_FALSE(is_sensitive_key(key)) << key;
  for (std::string_view key : {"url", "URL", "user", "source", "cookie", "Header", "headers",
                               "username", "authentication"})
    EXPECT_TRUE(is_sensitive_source_key(key)) << key;
  EXPECT_FALSE(is_sensitive_key("url"));
  EXPECT_FALSE(is_sensitive_source_key("urls"));
  EXPECT_FALSE(is_sensitive_source_key("user\xff"));
}

// Documents holding credentials in every form the view meets; the secret
// text of each must be gone from the masked view, with every line kept.
struct LeakCase {
  const char* name;
  std::string text;
  std::vector<std::string> secrets;
};

class MaskingNeverLeaks : public testing::TestWithParam<LeakCase> {};

TEST_P(MaskingNeverLeaks, NoSecretTextRemains) {
  const LeakCase& c = GetParam();
  const std::string out = masked(c.text, "ctl-secret-0123");
  ASSERT_FALSE(out.starts_with("error:")) << out;
  for (const std::string& secret : c.secrets)
    EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in:\n" << out;
  EXPECT_EQ(out.find("ctl-secret-0123"), std::string::npos);
  EXPECT_EQ(line_feeds(out), line_feeds(c.text)) << out;
  EXPECT_NE(out.find(kRedactionMark), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, MaskingNeverLeaks,
    testing::Values(
        LeakCase{"block_plain",
                 "proxies:\n  - name: a\n    password: hunter2\n    port: 1\n",
                 {"hunter2"}},
        LeakCase{"every_spelling",
                 "Proxy-Password: s1\nmy_api_key: s2\nAUTH: s3\nuuid: s4\nprivate-key: s5\n"
                 "ip_reputation_key: s6\nauthorization: s7\npsk: s8\npreshared-key: s9\n"
                 "secret: s10\naccess_token: s11\nurl: s12\nuser: s13\nsource: s14\n"
                 "cookie: s15\nheader: s16\nusername: s17\nauthentication: s18\n",
                 {"s1\n", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12",
                  "s13", "s14", "s15", "s16", "s17", "s18"}},
        LeakCase{"flow_mapping",
                 "proxies: [{name: a, password: \"pa ss\", uuid: 'uu-id'}, {token: t0k}]\n",
                 {"pa ss", "uu-id", "t0k"}},
        LeakCase{"quoted_keys",
                 "\"password\": one1\n'Token': two2\n? api_key\n: three3\n",
                 {"one1", "two2", "three3"}},
        LeakCase{"double_quoted_multiline",
                 "password: \"first\n  second line\"\nnext: 1\n",
                 {"first", "second"}},
        LeakCase{"plain_multiline",
                 "password: alpha\n  beta\n  gamma\nnext: 1\n",
                 {"alpha", "beta", "gamma"}},
        LeakCase{"literal_block",
                 "a:\n  password: |\n    l1xx\n    l2xx\n    l3xx\n  b: 1\n",
                 {"l1xx", "l2xx", "l3xx"}},
        LeakCase{"folded_block", "token: >-\n  f1xx\n  f2xx\nz: 2\n", {"f1xx", "f2xx"}},
        LeakCase{"nested_headers",
                 "ws-opts:\n  headers:\n    Host: hh.example\n    Cookie: cc=1\n  path: /\n",
                 {"hh.example", "cc=1"}},
        LeakCase{"sequence_value", "password:\n- q1\n- q2\nnext: 1\n", {"q1", "q2"}},
        LeakCase{"flow_sequence_value", "token: [w1, w2]\n", {"w1", "w2"}},
        LeakCase{"tagged_value",
                 "password: !!str tagged1\nsecret: !custom tagged2\n",
                 {"tagged1", "tagged2"}},
        LeakCase{
            "anchor_through_alias", "base: &p anchored1\nproxy:\n  password: *p\n", {"anchored1"}},
        LeakCase{"anchored_mapping_through_alias",
                 "defs: &d {host: h, extra: anchored2}\nheaders: *d\n",
                 {"anchored2"}},
        LeakCase{"alias_key_unknown", "m:\n  *nowhere : leak1\n", {"leak1"}},
        LeakCase{"alias_key_sensitive", "k: &k password\nm:\n  *k : leak2\n", {"leak2"}},
        LeakCase{"anchored_sensitive_value", "password: &x deep1\nother: *x\n", {"deep1"}},
        LeakCase{"secret_in_comment", "# controller ctl-secret-0123\nname: a\n", {}},
        LeakCase{"crlf_lines", "password: crlf1\r\nname: b\r\n", {"crlf1"}},
        LeakCase{"unicode_value", "password: 密码ü1\nname: 名字\n", {"密码ü1"}},
        LeakCase{"bom", "\xEF\xBB\xBFpassword: bom1\n", {"bom1"}},
        LeakCase{"explicit_document", "---\npassword: doc1\n...\n", {"doc1"}},
        LeakCase{"deep_inside_sequence",
                 "proxy-providers:\n  p:\n    override:\n      - a: 1\n        auth-str: [x, y]\n"
                 "    url: https://u:pw@host/sub\n",
                 {"pw@host"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MaskCredentials, KeepsKeyColonAndSpaceAndLines) {
  EXPECT_EQ(masked("password: abc\n"), "password: \"[redacted]\"\n");
  EXPECT_EQ(masked("tokens: abc\nauthority: x\n"), "tokens: abc\nauthority: x\n");
  // A block scalar of three lines keeps its breaks: the next key keeps its
  // line and indentation.
  EXPECT_EQ(masked("a:\n  token: |\n    1\n    2\n    3\n  b: 1\n"),
            "a:\n  token: \"[redacted]\"\n\n\n\n  b: 1\n");
  EXPECT_EQ(masked("headers:\n  Host: x\n  X: y\nname: n\n"),
            "headers:\n  \"[redacted]\"\n\nname: n\n");
}

TEST(MaskCredentials, UnchangedWithoutCredentials) {
  auto out = mask_credentials("name: a\nport: 1\n", "", {});
  ASSERT_TRUE(out);
  EXPECT_FALSE(*out);
  auto with_secret = mask_credentials("name: a\n", "absent", {});
  ASSERT_TRUE(with_secret);
  EXPECT_FALSE(*with_secret);
}

TEST(MaskCredentials, AliasesAndAnchors) {
  // Both the alias and the anchored scalar go.
  // The anchored node's range begins with its anchor.
  EXPECT_EQ(masked("x: &p v1\npassword: *p\n"), "x: \"[redacted]\"\npassword: \"[redacted]\"\n");
  // An alias used as a key whose anchor was never recorded masks its value.
  EXPECT_EQ(masked("m:\n  *q : v\n"), "m:\n  *q : \"[redacted]\"\n");
}

TEST(MaskCredentials, RefusesWhatItCannotMaskSafely) {
  EXPECT_EQ(masked("? [a, b]\n: secret\n"), "error: 无法安全遮盖含复杂键的 YAML 源码");
  EXPECT_EQ(masked("{[k]: v}\n"), "error: 无法安全遮盖含复杂键的 YAML 源码");
  auto broken = mask_credentials("a: 1\npassword: [x\nb: 2\n", "", {});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "无法安全遮盖此 YAML 源码");
  // The reader's error, with its place, is kept as the cause.
  const auto* read = broken.error().payload<YamlReadError>();
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->has_position());
  EXPECT_GE(read->mark.line, 2u);
}

TEST(MaskSource, RevealShowsCredentialsButNotTheControllerSecret) {
  const std::string text = "password: p1\nsecret: S3C\n# S3C again S3C\n";
  auto revealed = mask_source(text, "S3C", true, {});
  ASSERT_TRUE(revealed && *revealed);
  EXPECT_EQ((*revealed)->bytes(),
            "password: p1\nsecret: \"[redacted]\"\n# \"[redacted]\" again \"[redacted]\"\n");
  auto none = mask_source("password: p1\n", "", true, {});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto full = mask_source(text, "S3C", false, {});
  ASSERT_TRUE(full && *full);
  EXPECT_EQ((*full)->bytes(),
            "password: \"[redacted]\"\nsecret: \"[redacted]\"\n# \"[redacted]\" again "
            "\"[redacted]\"\n");
}

TEST(MaskSource, CancelledStopsWithTheCancelMessage) {
  auto out = mask_credentials("password: x\n", "", [] { return true; });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "源码请求已取消");
  auto reveal = redact_secret_occurrences("a S b", "S", [] { return true; });
  ASSERT_FALSE(reveal);
  EXPECT_EQ(reveal.error().message(), "源码请求已取消");
}

TEST(IndentBlockSequences, SequencesAtTheKeysIndentationMoveRight) {
  EXPECT_EQ(indented("rules:\n- A\n- B,\n  C\nnext: 1\n"),
            "rules:\n    - A\n    - B,\n      C\nnext: 1\n");
  // Already indented under its key: unchanged.
  EXPECT_EQ(indented("rules:\n  - A\n  - B\nnext: 1\n"), "rules:\n  - A\n  - B\nnext: 1\n");
  // Nested sequences move once per enclosing one.
  EXPECT_EQ(indented("a:\n- b:\n  - x\n- c\n"), "a:\n    - b:\n          - x\n    - c\n");
  // Unreadable YAML is shown as it is.
  EXPECT_EQ(indented("a:\n- [x\n"), "a:\n- [x\n");
  EXPECT_EQ(indented("plain: text\n"), "plain: text\n");
}

// A tree of mappings and sequences whose credentials all hold the marker
// "LEAK" and whose other texts never do, written in block style (the YAML
// writer) and in flow style; every masked view is free of the marker.
class SecretTree {
 public:
  explicit SecretTree(unsigned seed) : random_(seed) {}

  YamlValue value(int depth, bool secret) {
    const auto pick = below(10);
    if (depth > 3 || pick < 4) return scalar(secret);
    YamlValue out;
    if (pick < 6) {
      YamlSequence items;
      for (std::size_t i = 0, n = below(4); i < n; ++i)
        items.push_back(value(depth + 1, secret));
      out = YamlValue(std::move(items));
    } else {
      YamlMapping m;
      for (std::size_t i = 0, n = below(5); i < n; ++i) {
        const std::string name = keys_[below(keys_.size())];
        if (m.find(name)) continue;
        const bool sensitive = is_sensitive_source_key(name);
        m.set(YamlValue(name), value(depth + 1, secret || sensitive));
      }
      out = YamlValue(std::move(m));
    }
    return out;
  }

 private:
  std::size_t below(std::size_t n) { return random_() % n; }
  YamlValue scalar(bool secret) {
    static const std::vector<std::string> pieces{"a",  " ",  "x:y", "#", "\n", "香", "'",
                                                 "\"", "- ", "LEA", "K", "1",  "{",  "]"};
    std::string text;
    const std::size_t n = below(5);
    const std::size_t marker = below(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
      if (secret && i == marker) text += "LEAK";
      if (i < n) text += pieces[below(pieces.size())];
    }
    if (!secret) {
      // Never the marker outside a credential.
      for (std::size_t at; (at = text.find("LEAK")) != std::string::npos;)
        text.erase(at, 4);
      return YamlValue(text, static_cast<YamlScalarStyle>(below(4)));
    }
    return YamlValue(text, static_cast<YamlScalarStyle>(below(6)));
  }

  std::mt19937 random_;
  std::vector<std::string> keys_{"name",  "password", "Proxy-Token", "headers", "url",   "port",
                                 "items", "opts",     "x_api_key",   "USER",    "other", "auth"};
};

std::string flow_text(const YamlValue& value) {
  if (const auto* s = value.if_string()) {
    std::string out = "\"";
    for (char c : *s) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      out += c;
    }
    return out + "\"";
  }
  if (const auto* items = value.if_sequence()) {
    std::string out = "[";
    for (std::size_t i = 0; i < items->size(); ++i)
      out += (i ? ", " : "") + flow_text((*items)[i]);
    return out + "]";
  }
  if (const auto* m = value.if_mapping()) {
    std::string out = "{";
    for (std::size_t i = 0; i < m->size(); ++i)
      out += (i ? ",\n " : "") + flow_text(m->entry(i).key) + ": " + flow_text(m->entry(i).value);
    return out + "}";
  }
  return "null";
}

TEST(MaskingFuzz, GeneratedDocumentsNeverLeakInBlockOrFlowStyle) {
  SecretTree tree(20240611);
  int checked = 0;
  for (int round = 0; round < 400; ++round) {
    YamlMapping top;
    top.set(YamlValue("proxies"), tree.value(0, false));
    top.set(YamlValue("password"), tree.value(1, true));
    const YamlValue document(std::move(top));
    auto block = emit_yaml(document);
    ASSERT_TRUE(block) << block.error().message();
    for (const std::string& text : {*block, flow_text(document) + "\n"}) {
      const std::string out = masked(text);
      ASSERT_FALSE(out.starts_with("error:")) << out << "\n" << text;
      EXPECT_EQ(out.find("LEAK"), std::string::npos) << text << "\n----\n" << out;
      EXPECT_EQ(line_feeds(out), line_feeds(text));
      const std::string runtime = indented(text);
      ASSERT_FALSE(runtime.starts_with("error:")) << runtime;
      const std::string runtime_masked = masked(runtime);
      ASSERT_FALSE(runtime_masked.starts_with("error:")) << runtime << "\n" << runtime_masked;
      EXPECT_EQ(runtime_masked.find("LEAK"), std::string::npos) << runtime_masked;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 800);
}

// Broken documents (every cut, random byte changes) end in an error or a
// masked text with the same lines; never a crash or a text cut short.
TEST(MaskingFuzz, DamagedDocumentsFailCleanly) {
  const std::string base =
      "proxies:\n  - {name: a, password: \"p w\"}\n  - name: b\n    token: |\n      t1\n"
      "      t2\n    ws-opts: {headers: {Host: h}}\nrules:\n- MATCH,DIRECT\nx: &a [1, 2]\n"
      "y: *a\n";
  std::mt19937 random(99);
  const std::string noise = "\"'[]{}:-#&*!|>?,\n\t \xff\xc3";
  for (std::size_t cut = 0; cut <= base.size(); ++cut) {
    const std::string text = base.substr(0, cut);
    for (const auto& out : {mask_credentials(text, "p w", {}), indent_block_sequences(text, {})}) {
      if (!out) {
        EXPECT_FALSE(out.error().message().empty());
      } else if (*out) {
        EXPECT_EQ(line_feeds((*out)->bytes()), line_feeds(text));
      }
    }
  }
  for (int round = 0; round < 2000; ++round) {
    std::string text = base;
    for (std::size_t i = 0, n = 1 + random() % 4; i < n; ++i)
      text[random() % text.size()] = noise[random() % noise.size()];
    auto out = mask_credentials(text, "", {});
    if (!out) {
      const std::string& message = out.error().message();
      EXPECT_TRUE(message == "无法安全遮盖此 YAML 源码" ||
                  message == "无法安全遮盖含复杂键的 YAML 源码")
          << message;
      if (const auto* read = out.error().payload<YamlReadError>()) {
        EXPECT_TRUE(read->has_position() || read->message.find("memory") != std::string::npos);
      }
    } else if (*out) {
      EXPECT_EQ(line_feeds((*out)->bytes()), line_feeds(text));
    }
    auto runtime = indent_block_sequences(text, {});
    EXPECT_TRUE(runtime) << runtime.error().message();
  }
}

}  // namespace
}  // namespace vantrell::core
