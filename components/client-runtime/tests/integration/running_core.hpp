#pragma once

// An engine whose core (the stand-in) runs a profile of nested groups:
// Proxy selects among the group Hong Kong, a node and DIRECT; Hong Kong
// selects between two nodes; rule mode sends everything else to Proxy. The
// request journal is on from the start.

#include <string>
#include <vector>

#include <fstream>

#include "client-core/codec/json.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "engine_harness.hpp"

namespace vantrell::runtime::test {

inline constexpr char kNestedProfile[] =
    "proxies:\n"
    "  - {name: hk-1, type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, password: x}\n"
    "  - {name: hk-2, type: ss, server: 192.0.2.2, port: 8388, cipher: aes-128-gcm, password: x}\n"
    "  - {name: jp-1, type: trojan, server: 192.0.2.3, port: 443, password: y}\n"
    "proxy-groups:\n"
    "  - {name: Proxy, type: select, proxies: [Hong Kong, jp-1, DIRECT]}\n"
    "  - {name: Hong Kong, type: select, proxies: [hk-1, hk-2]}\n"
    "  - {name: Auto, type: url-test, proxies: [hk-1, jp-1], url: 'https://probe.test/204'}\n"
    "rules:\n"
    "  - DOMAIN-SUFFIX,example.test,DIRECT\n"
    "  - MATCH,Proxy\n";

class RunningCore : public EngineHarness {
 protected:
  RunningCore() { testing::write_text(resources() / "default.yaml", kNestedProfile); }

  // Opens the engine with `o` and starts the core.
  Engine& start(EngineOptions o) {
    Engine& engine = open(std::move(o));
    set_faults("{}");
    core::Result<void> started = run(start_engine(engine));
    EXPECT_TRUE(started) << (started ? "" : started.error().chain_text())
                         << ::testing::PrintToString(log());
    return engine;
  }
  Engine& start() { return start(options()); }

  // "METHOD target" of every request that reached the core so far.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    std::ifstream in(runtime() / "stand-in-journal.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      core::JsonValue entry = core::parse_json_value(line).value();
      if (entry.find("event")->as_string() != "request") continue;
      out.push_back(entry.find("method")->as_string() + " " + entry.find("target")->as_string());
    }
    return out;
  }

  // The body of the last request whose "METHOD target" is `request`.
  std::string body_of(const std::string& request) const {
    std::ifstream in(runtime() / "stand-in-journal.jsonl");
    std::string line, body;
    while (std::getline(in, line)) {
      core::JsonValue entry = core::parse_json_value(line).value();
      if (entry.find("event")->as_string() != "request") continue;
      if (entry.find("method")->as_string() + " " + entry.find("target")->as_string() == request)
        body = entry.find("body")->as_string();
    }
    return body;
  }

  std::size_t lines_starting(const std::string& prefix) const {
    std::size_t n = 0;
    for (const std::string& line : log())
      n += line.starts_with(prefix);
    return n;
  }
};

}  // namespace vantrell::runtime::test
