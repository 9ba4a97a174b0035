#pragma once

// The large subscriptions of the benchmarks: `nodes` Shadowsocks nodes on
// documentation addresses, one select group per region holding every
// `groups`-th node, a group "Proxy" over the regions, and one MATCH rule.

#include <string>

#include <fmt/format.h>

namespace vantrell::bench {

inline std::string node_line(int i) {
  return fmt::format(
      "  - {{name: node-{0:05}, type: ss, server: 192.0.2.{1}, port: {2}, cipher: aes-128-gcm, "
      "password: p{0}}}\n",
      i, 1 + i % 250, 10000 + i);
}

inline std::string regional_subscription(int nodes, int groups) {
  std::string body;
  body.reserve(static_cast<std::size_t>(nodes) * 160);
  body += "proxies:\n";
  for (int i = 0; i < nodes; ++i)
    body += node_line(i);
  body += "proxy-groups:\n  - name: Proxy\n    type: select\n    proxies:\n";
  for (int g = 0; g < groups; ++g)
    body += fmt::format("      - Region {:02}\n", g);
  for (int g = 0; g < groups; ++g) {
    body += fmt::format("  - name: Region {:02}\n    type: select\n    proxies:\n", g);
    for (int i = g; i < nodes; i += groups)
      body += fmt::format("      - node-{:05}\n", i);
  }
  body += "rules:\n  - MATCH,Proxy\n";
  return body;
}

}  // namespace vantrell::bench
