#pragma once

// Fetching a subscription from its HTTP(S) address: the request headers that
// make subscription servers answer with the core's YAML dialect, the 10 MiB
// limit (declared and counted), 30 s per attempt with the speed floor, over
// the download routes; the race of an engine download against the core's
// stop and the download cancel signal; and the snapshot that lets the engine
// refuse to overwrite a subscription that changed while its download ran.
// Parsing and storing the text are the engine's and the store's work.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/config/profiles.hpp"
#include "client-core/download/cancel.hpp"
#include "client-core/download/clock.hpp"
#include "client-core/download/routes.hpp"
#include "client-core/error/error.hpp"
#include "client-core/http/http_client.hpp"

namespace vantrell::core {

inline constexpr std::uint64_t kSubscriptionLimit = 10ull * 1024 * 1024;
inline constexpr std::string_view kSubscriptionUserAgent =
    "clash.meta mihomo ClashMeta clash-verge ClashVerge ClashMetaForAndroid vantrell";
inline constexpr std::string_view kSubscriptionAccept =
    "application/yaml, text/yaml, text/x-yaml, */*;q=0.1";

struct SubscriptionDownload {
  std::string text;  // valid UTF-8, at most 10 MiB
  // The raw bytes of the "subscription-userinfo" header, when sent.
  std::optional<std::string> userinfo;
  friend bool operator==(const SubscriptionDownload&, const SubscriptionDownload&) = default;
};

// What a subscription download takes from its surroundings besides the
// address: its clock, the roots it trusts and where it learns the system
// proxy. The defaults are the product's: the system clock, the compiled-in
// roots with the platform's store, and no system proxy lookup.
struct SubscriptionDownloadSetup {
  DownloadClock* clock = nullptr;  // null: system_download_clock()
  http::TrustedRoots roots{.platform_store = true, .extra_pem = {}};
  // The desktop's manual proxy (desktop_proxy_lookup of client-runtime
  // reads the GNOME or KDE settings); asked on `pool` when one is given.
  SystemProxyLookup system_proxy;
  // Where the compatibility check of a received text runs (a YAML parse of
  // up to 10 MiB) and the system proxy is asked; null: on the download's
  // own thread.
  BlockingPool* pool = nullptr;
};

// Walks the download routes for `packed` (see pack_core_ports) and the
// address's scheme. Each attempt: a client from the preset with 5 s to
// connect, 15 s without data, 30 s in all and up to 10 redirects, the route's
// proxy ("无法创建订阅下载连接" when it cannot be built), and
// download_subscription under a 30 s limit ("订阅下载超时"). A failed attempt
// adds "label：" + its outermost message. When every attempt failed: the last
// subscription format error met, if any, else the joined list with
// "（已尝试可用代理和直连）".
boost::asio::awaitable<Result<SubscriptionDownload>> download_subscription_request(
    std::string url, std::uint64_t packed, SubscriptionDownloadSetup setup = {});

// One attempt with `client`: GET with exactly the User-Agent and Accept
// above; the head within 30 s (a send failure described with "订阅下载");
// "订阅服务器返回 HTTP <status>" for a status outside 2xx; 206 refused; a
// declared length above 10 MiB refused before reading ("订阅超过 10 MiB 限制");
// the body read with the stall limit and the speed floor (when enabled),
// a read failure under "订阅下载失败", more than 10 MiB received: "订阅超过 10
// MiB 限制"; then the text must be UTF-8 and pass the compatibility check
// (both SubscriptionIncompatibility errors), checked on `pool` when given.
boost::asio::awaitable<Result<SubscriptionDownload>> download_subscription(
    http::HttpClient client, std::string url, bool speed_floor, DownloadClock& clock,
    BlockingPool* pool = nullptr);

// How an engine-run download ended.
struct CoreStopped {};
struct DownloadCancelled {};
using SubscriptionRace = std::variant<Result<SubscriptionDownload>, CoreStopped, DownloadCancelled>;

// download_subscription_request raced against the core's stop (a watched
// flag raised when the core stops) and the download cancel signal; the first
// to end decides, and the download that lost is dropped with its
// connections at once.
boost::asio::awaitable<SubscriptionRace> race_subscription_download(
    std::string url, std::uint64_t packed, std::optional<WatchedFlagReceiver> core_stop,
    std::optional<DownloadCancelReceiver> cancel, SubscriptionDownloadSetup setup = {});

// The subscription's index entry before a download and the SHA-256 of its
// stored file.
struct SubscriptionSnapshot {
  Profile entry;
  std::string digest;  // lower-case hexadecimal SHA-256 (32 bytes)
  friend bool operator==(const SubscriptionSnapshot&, const SubscriptionSnapshot&) = default;
};

// Reads the entry's stored file (10 MiB limit) and hashes it.
Result<SubscriptionSnapshot> take_subscription_snapshot(const Profile& entry,
                                                        const std::filesystem::path& data_dir);

// True when an entry equal to the snapshot's in all six fields is still in
// `entries` and its stored file still hashes to the snapshot's digest.
Result<bool> subscription_snapshot_matches(const SubscriptionSnapshot& snapshot,
                                           const std::vector<Profile>& entries,
                                           const std::filesystem::path& data_dir);

}  // namespace vantrell::core
