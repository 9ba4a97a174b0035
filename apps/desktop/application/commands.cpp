#include "desktop/application/commands.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/config/fake_ip_exclusions.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/controller/measurement.hpp"
#include "client-core/controller/operations.hpp"
#include "client-core/geodata/geo_files.hpp"
#include "client-core/rules/custom_rules.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/log_ops.hpp"
#include "client-runtime/engine/profile_ops.hpp"
#include "client-runtime/engine/remote.hpp"
#include "client-runtime/engine/rule_document.hpp"
#include "client-runtime/engine/rules_ops.hpp"
#include "client-runtime/engine/settings_apply.hpp"
#include "client-runtime/engine/status_poll.hpp"
#include "client-runtime/engine/subscription_fetch.hpp"
#include "client-runtime/engine/switches.hpp"
#include "client-runtime/engine/tray_nodes.hpp"
#include "client-runtime/platform/autostart.hpp"
#include "client-runtime/platform/openers.hpp"

namespace vantrell::desktop {

namespace {

namespace asio = boost::asio;
namespace rq = request;
using Notice = core::Result<std::string>;

constexpr char kProfileMissing[] = "配置不存在";

std::string say(core::Language language, std::string_view chinese, std::string_view english) {
  return std::string(language == core::Language::chinese ? chinese : english);
}

template <class... T>
bool holds_any(const BackendRequest& request) {
  return (std::holds_alternative<T>(request) || ...);
}

// The kinds that may run while Claude protection is on.
bool protection_safe(const BackendRequest& request) {
  if (const auto* p = std::get_if<rq::SetProtection>(&request)) return !p->enabled;
  return holds_any<rq::Refresh, rq::StartCore, rq::LoadRules, rq::SetThemeMode, rq::SetAppearance,
                   rq::HideSeasonalGreeting, rq::SetAccentColor, rq::SetTextScale, rq::SetTraySpeed,
                   rq::SetLanguage, rq::SetNodeSort, rq::SetProxyGroupsPaginated,
                   rq::SetProfilesPaginated, rq::LoadTrayNodes, rq::OpenProfilesFolder,
                   rq::TestDelay, rq::ClearLogs, rq::ExportLogs>(request);
}

asio::awaitable<Notice> with_notice(asio::awaitable<core::Result<void>> operation,
                                    std::string notice) {
  core::Result<void> done = co_await std::move(operation);
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return notice;
}

// The settings kinds: a changed copy applied; none when the kind is not one.
std::optional<core::Result<core::Settings>> changed_settings(const BackendRequest& request,
                                                             const core::Settings& current) {
  core::Settings next = current;
  if (const auto* r = std::get_if<rq::SetThemeMode>(&request)) {
    next.theme_mode = static_cast<core::ThemeMode>(std::min<std::uint8_t>(r->mode, 2));
  } else if (const auto* r = std::get_if<rq::SetAppearance>(&request)) {
    apply_appearance_choice(r->choice, next);
  } else if (std::holds_alternative<rq::HideSeasonalGreeting>(request)) {
    next.hide_seasonal_greeting = true;
  } else if (const auto* r = std::get_if<rq::SetAccentColor>(&request)) {
    next.accent_color = static_cast<core::AccentColor>(std::min<std::uint8_t>(r->accent, 5));
  } else if (const auto* r = std::get_if<rq::SetTextScale>(&request)) {
    next.text_scale = r->percent;
  } else if (const auto* r = std::get_if<rq::SetTraySpeed>(&request)) {
    next.tray_speed = r->on;
  } else if (const auto* r = std::get_if<rq::SetLanguage>(&request)) {
    next.language = static_cast<core::LanguagePreference>(std::min<std::uint8_t>(r->preference, 2));
  } else if (const auto* r = std::get_if<rq::SetUpdatePrereleases>(&request)) {
    next.update_prereleases = r->on;
  } else if (const auto* r = std::get_if<rq::SetDnsOverride>(&request)) {
    next.fake_ip = r->on && current.dns_override ? current.fake_ip : false;
    next.dns_override = r->on;
  } else if (const auto* r = std::get_if<rq::SetFakeIp>(&request)) {
    if (r->on && !current.dns_override) return core::fail("请先开启 DNS 覆盖，再启用 Fake-IP");
    next.fake_ip = r->on;
  } else if (const auto* r = std::get_if<rq::AddFakeIpExclusions>(&request)) {
    if (auto added = core::add_fake_ip_exclusions(next, r->domains); !added)
      return std::unexpected(std::move(added.error()));
  } else if (const auto* r = std::get_if<rq::RemoveFakeIpExclusion>(&request)) {
    if (auto removed = core::remove_fake_ip_exclusions(next, r->domain); !removed)
      return std::unexpected(std::move(removed.error()));
  } else if (std::holds_alternative<rq::RestoreFakeIpExclusions>(request)) {
    if (auto restored = core::restore_fake_ip_defaults(next); !restored)
      return std::unexpected(std::move(restored.error()));
  } else if (const auto* r = std::get_if<rq::SetIpv6>(&request)) {
    next.ipv6 = r->on;
  } else if (const auto* r = std::get_if<rq::SetUdp>(&request)) {
    next.udp = r->on;
  } else if (const auto* r = std::get_if<rq::SetDelayInterval>(&request)) {
    next.delay_interval_minutes = r->minutes;
  } else if (const auto* r = std::get_if<rq::SetSubscriptionInterval>(&request)) {
    next.subscription_update_interval_minutes = r->minutes;
  } else if (const auto* r = std::get_if<rq::SetUpdateCheckInterval>(&request)) {
    next.update_check_interval_minutes = r->minutes;
  } else if (const auto* r = std::get_if<rq::SetNodeSort>(&request)) {
    next.node_sort = static_cast<core::NodeSort>(std::min<std::uint8_t>(r->sort, 2));
  } else if (const auto* r = std::get_if<rq::SetProxyGroupsPaginated>(&request)) {
    next.proxy_groups_paginated = r->on;
  } else if (const auto* r = std::get_if<rq::SetProfilesPaginated>(&request)) {
    next.profiles_paginated = r->on;
  } else {
    return std::nullopt;
  }
  return core::Result<core::Settings>(std::move(next));
}

std::string settings_notice(const BackendRequest& request, const core::Settings& before,
                            const core::Settings& after, core::Language l) {
  if (holds_any<rq::SetThemeMode, rq::SetAppearance>(request))
    return say(l, "外观已自动保存", "Appearance saved");
  if (holds_any<rq::HideSeasonalGreeting, rq::SetLanguage>(request)) return {};
  if (holds_any<rq::SetAccentColor>(request))
    return say(l, "强调色已自动保存", "Accent color saved");
  if (holds_any<rq::SetTextScale>(request)) return say(l, "字号已自动保存", "Text size saved");
  if (holds_any<rq::SetTraySpeed>(request)) return say(l, "托盘显示已保存", "Tray display saved");
  if (holds_any<rq::SetUpdatePrereleases>(request))
    return say(l, "更新通道已保存", "Update channel saved");
  if (holds_any<rq::SetDnsOverride>(request)) {
    if (!after.dns_override)
      return say(
          l, "DNS 覆盖与 Fake-IP 已关闭，其他 DNS 字段沿用订阅",
          "DNS override and Fake-IP are off. Other DNS settings come from the subscription.");
    if (after.fake_ip)
      return say(l, "DNS 覆盖已保存并应用；Fake-IP 保持开启",
                 "DNS override applied. Fake-IP remains on.");
    return say(l, "DNS 覆盖已保存并应用；Fake-IP 保持关闭，可在网络设置中开启",
               "DNS override applied. Enable Fake-IP in Network settings if needed.");
  }
  if (holds_any<rq::SetFakeIp>(request))
    return after.fake_ip ? say(l, "Fake-IP 已开启并应用", "Fake-IP enabled and applied")
                         : say(l, "Fake-IP 已关闭，DNS 改用真实 IP",
                               "Fake-IP disabled. DNS uses real IP addresses.");
  if (holds_any<rq::AddFakeIpExclusions, rq::RemoveFakeIpExclusion>(request))
    return say(l, "Fake-IP 排除项已保存并应用", "Fake-IP exclusions saved and applied");
  if (holds_any<rq::RestoreFakeIpExclusions>(request))
    return say(l, "DNS 覆盖排除项已还原，自定义排除项已保留",
               "DNS override exclusions restored. Custom exclusions kept.");
  if (holds_any<rq::SetIpv6>(request))
    return say(l, "IPv6 设置已保存并应用", "IPv6 settings saved and applied");
  if (holds_any<rq::SetUdp>(request))
    return say(l, "UDP 设置已保存并应用", "UDP settings saved and applied");
  if (holds_any<rq::SetDelayInterval>(request))
    return say(l, "定时测速间隔已保存", "Speed test interval saved");
  if (holds_any<rq::SetSubscriptionInterval>(request))
    return say(l, "订阅自动更新间隔已保存", "Subscription update interval saved");
  if (holds_any<rq::SetUpdateCheckInterval>(request))
    return say(l, "自动检查更新间隔已保存", "Update check interval saved");
  if (holds_any<rq::SetNodeSort>(request)) return say(l, "节点排序已保存", "Node sort order saved");
  if (holds_any<rq::SetProxyGroupsPaginated>(request))
    return say(l, "代理组显示方式已保存", "Proxy group display saved");
  (void)before;
  return say(l, "订阅显示方式已保存", "Subscription display saved");
}

asio::awaitable<Notice> test_delay(runtime::Engine& engine, std::string name, core::Language l) {
  core::Result<core::controller::DelayMap> delays =
      co_await core::controller::measure_delay(engine.controller, name);
  if (!delays) co_return std::unexpected(std::move(delays.error()));
  const auto found = delays->find(name);
  const std::uint32_t delay =
      found != delays->end() ? found->second : (delays->empty() ? 0 : delays->begin()->second);
  if (delay == 0) co_return name + say(l, " · 测速未成功", " · Speed test failed");
  co_return fmt::format("{} · {} ms", name, delay);
}

asio::awaitable<Notice> write_autostart(runtime::Engine& engine, bool on, core::Language l) {
  auto write = [on] { return runtime::write_autostart_entry(on); };
  core::Result<void> written = co_await core::run_blocking(engine.pool, std::move(write));
  if (!written) co_return std::unexpected(std::move(written.error()));
  co_return on ? say(l, "已开启后台自启动", "Background autostart enabled")
               : say(l, "已关闭后台自启动", "Background autostart disabled");
}

asio::awaitable<Notice> open_profiles_folder(runtime::Engine& engine, core::Language l) {
  auto open = [dir = engine.data_dir / "profiles"] { return runtime::open_path(dir); };
  core::Result<void> opened = co_await core::run_blocking(engine.pool, std::move(open));
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  co_return say(l, "已打开订阅配置目录", "Subscription directory opened");
}

asio::awaitable<Notice> save_rules_request(runtime::Engine& engine, rq::SaveRules r,
                                           core::Language l) {
  core::Result<std::string> revision = core::profile_rules_revision(r.baseline);
  if (!revision) co_return std::unexpected(std::move(revision.error()));
  const bool active = engine.settings.active_profile == r.profile_id;
  core::Result<void> saved =
      co_await runtime::save_rules(engine, r.profile_id, std::move(r.draft), std::move(*revision));
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  co_return active
      ? say(l, "规则已保存并应用；新连接按新规则匹配", "Rules saved and applied to new connections")
      : say(l, "规则已保存，启用该订阅时生效",
            "Rules saved. They apply when this subscription is active.");
}

asio::awaitable<Notice> proxy_mode_request(runtime::Engine& engine, std::uint8_t mode,
                                           core::Language l) {
  const core::ProxyMode target = mode == 2   ? core::ProxyMode::tun
                                 : mode == 1 ? core::ProxyMode::system
                                             : core::ProxyMode::off;
  std::string notice = mode == 2   ? say(l, "TUN 模式已开启", "TUN mode enabled")
                       : mode == 1 ? say(l, "系统代理已开启", "System proxy enabled")
                                   : say(l, "代理模式已关闭", "Proxy mode disabled");
  co_return co_await with_notice(runtime::change_proxy_mode(engine, target), std::move(notice));
}

asio::awaitable<Notice> operation(const BackendRequest& request, runtime::Engine& engine,
                                  core::Language l) {
  if (holds_any<rq::Refresh, rq::LoadRules, rq::LoadTrayNodes>(request)) co_return std::string();
  if (std::holds_alternative<rq::StartCore>(request)) {
    if (runtime::core_running(engine)) co_return say(l, "内核已启动", "Core started");
    {
      std::string notice = say(l, "内核已启动", "Core started");
      co_return co_await with_notice(runtime::start_engine(engine), std::move(notice));
    }
  }
  if (const auto* r = std::get_if<rq::SetMixedPort>(&request)) {
    std::string notice =
        say(l, "端口已保存，运行中的内核已自动重启", "Port saved. The running core was restarted.");
    co_return co_await with_notice(runtime::change_mixed_port(engine, r->port), std::move(notice));
  }
  if (const auto* r = std::get_if<rq::SaveRules>(&request))
    co_return co_await save_rules_request(engine, *r, l);
  if (const auto* r = std::get_if<rq::SetProtection>(&request)) {
    std::string notice =
        r->enabled
            ? say(l, "Claude 保护已启用，正在复测", "Claude protection enabled. Checking status…")
            : say(l, "Claude 保护已关闭，原网络状态已恢复",
                  "Claude protection disabled. Previous network settings restored.");
    co_return co_await with_notice(runtime::switch_protection(engine, r->enabled),
                                   std::move(notice));
  }
  if (const auto* r = std::get_if<rq::SetAutostart>(&request))
    co_return co_await write_autostart(engine, r->on, l);
  if (const auto* r = std::get_if<rq::SaveProfile>(&request)) {
    std::string notice = say(l, "订阅信息已保存；更改来源后，点击更新可重新载入配置。",
                             "Subscription saved. Select Update to reload a changed source.");
    co_return co_await with_notice(runtime::edit_profile(engine, r->id, r->name, r->source),
                                   std::move(notice));
  }
  if (const auto* r = std::get_if<rq::ActivateProfile>(&request)) {
    std::string notice = say(l, "当前配置已切换", "Active configuration changed");
    co_return co_await with_notice(runtime::activate_profile(engine, r->profile_id),
                                   std::move(notice));
  }
  if (const auto* r = std::get_if<rq::DeleteProfile>(&request)) {
    std::string notice =
        say(l, "订阅已删除；使用中的订阅会先切换到默认直连",
            "Subscription removed. If it was active, the app switched to the default direct "
            "connection.");
    co_return co_await with_notice(runtime::delete_profile(engine, r->profile_id),
                                   std::move(notice));
  }
  if (std::holds_alternative<rq::OpenProfilesFolder>(request))
    co_return co_await open_profiles_folder(engine, l);
  if (const auto* r = std::get_if<rq::SetRoutingMode>(&request)) {
    std::string notice = say(l, "运行模式已切换", "Routing mode changed");
    co_return co_await with_notice(runtime::change_routing_mode(engine, r->mode),
                                   std::move(notice));
  }
  if (const auto* r = std::get_if<rq::SetProxyMode>(&request))
    co_return co_await proxy_mode_request(engine, r->mode, l);
  if (const auto* r = std::get_if<rq::SelectNode>(&request)) {
    std::string notice = say(l, "已选择 ", "Selected ") + r->node;
    co_return co_await with_notice(runtime::select_node(engine, r->group, r->node),
                                   std::move(notice));
  }
  if (const auto* r = std::get_if<rq::TestDelay>(&request))
    co_return co_await test_delay(engine, r->name, l);
  if (const auto* r = std::get_if<rq::CloseConnection>(&request)) {
    std::string notice = say(l, "连接已关闭", "Connection closed");
    co_return co_await with_notice(core::controller::close_connection(engine.controller, r->id),
                                   std::move(notice));
  }
  if (std::holds_alternative<rq::CloseAllConnections>(request)) {
    std::string notice = say(l, "连接已全部关闭", "All connections closed");
    co_return co_await with_notice(core::controller::close_all_connections(engine.controller),
                                   std::move(notice));
  }
  if (std::holds_alternative<rq::ClearLogs>(request)) {
    std::string notice = say(l, "日志已清空", "Logs cleared");
    co_return co_await with_notice(runtime::clear_logs(engine), std::move(notice));
  }
  if (std::holds_alternative<rq::ExportLogs>(request)) {
    core::Result<std::string> path = co_await runtime::export_logs(engine);
    if (!path) co_return std::unexpected(std::move(path.error()));
    co_return say(l, "日志已导出到 ", "Logs exported to ") + *path;
  }
  co_return core::fail("此操作暂不可用");
}

// The import or update before the lock: the outcome the locked step passes on.
asio::awaitable<std::optional<Notice>> import_outcome(const RequestInput& input) {
  core::Language l = input.language;
  if (const auto* r = std::get_if<rq::ImportSubscription>(&input.request)) {
    runtime::FetchRequest fetch{r->name, r->source, std::nullopt, false};
    std::optional<core::WatchedFlagReceiver> no_cancel;
    core::Result<void> imported = co_await runtime::fetch_subscription_source(
        input.engine, std::move(fetch), std::move(no_cancel));
    if (!imported) co_return Notice(std::unexpected(std::move(imported.error())));
    co_return Notice(say(l, "配置已导入", "Configuration imported"));
  }
  const auto* r = std::get_if<rq::UpdateProfile>(&input.request);
  if (!r) co_return std::nullopt;
  std::optional<core::Profile> profile;
  {
    EngineGuard guard = co_await runtime::lock_engine(input.engine);
    for (const core::Profile& p : guard->profiles)
      if (p.id == r->profile_id) profile = p;
  }
  if (!profile) co_return Notice(core::fail(kProfileMissing));
  runtime::FetchRequest fetch{profile->name, profile->source, profile->id, false};
  std::optional<core::WatchedFlagReceiver> no_cancel;
  core::Result<void> updated = co_await runtime::fetch_subscription_source(
      input.engine, std::move(fetch), std::move(no_cancel));
  if (!updated) co_return Notice(std::unexpected(std::move(updated.error())));
  co_return Notice(say(l, "订阅已更新", "Subscription updated"));
}

bool listed(const runtime::Engine& engine, const std::string& id) {
  return std::ranges::any_of(engine.profiles, [&](const core::Profile& p) { return p.id == id; });
}

// Which profile's rule document the reply carries, if any.
std::optional<std::string> rules_target(const RequestInput& input, const runtime::Engine& engine,
                                        bool revision_moved) {
  if (const auto* r = std::get_if<rq::SaveRules>(&input.request)) return r->profile_id;
  if (const auto* r = std::get_if<rq::LoadRules>(&input.request)) return r->profile_id;
  if (input.scope != Scope::Rules || !revision_moved) return std::nullopt;
  const std::optional<std::string>& active = engine.settings.active_profile;
  const std::optional<std::string>& shown = input.rules_profile;
  if (!shown) return active;
  if (listed(engine, *shown)) return shown;
  return input.rules_edits_unapplied ? std::nullopt : active;
}

TrayNodeMenu tray_menu(const core::control::Nodes& nodes) {
  TrayNodeMenu menu;
  if (nodes.group.empty()) return menu;
  menu.groups.push_back(
      TrayNodeGroup{nodes.group, nodes.names,
                    nodes.selected.empty() ? std::nullopt : std::optional(nodes.selected)});
  return menu;
}

}  // namespace

bool is_network_affecting(const BackendRequest& request) {
  return holds_any<rq::StartCore, rq::SetMixedPort, rq::SaveRules, rq::SetDnsOverride,
                   rq::SetFakeIp, rq::AddFakeIpExclusions, rq::RemoveFakeIpExclusion,
                   rq::RestoreFakeIpExclusions, rq::SetIpv6, rq::SetUdp, rq::SetProtection,
                   rq::ActivateProfile, rq::DeleteProfile, rq::SetRoutingMode, rq::SetProxyMode,
                   rq::SelectNode>(request);
}

bool is_route_affecting(const BackendRequest& request) {
  return holds_any<rq::StartCore, rq::SaveRules, rq::SetProtection, rq::LoadTrayNodes,
                   rq::ActivateProfile, rq::DeleteProfile, rq::SetRoutingMode, rq::SelectNode>(
      request);
}

asio::awaitable<Notice> run_request(const BackendRequest& request, runtime::Engine& engine,
                                    std::optional<Notice> precomputed, core::Language language,
                                    PlatformServices&) {
  if (!protection_safe(request)) {
    if (auto locked = core::protection_lock_error(engine.settings); !locked)
      co_return std::unexpected(std::move(locked.error()));
  }
  if (precomputed) co_return std::move(*precomputed);
  std::optional<core::Result<core::Settings>> next = changed_settings(request, engine.settings);
  if (!next) co_return co_await operation(request, engine, language);
  if (!*next) co_return std::unexpected(std::move(next->error()));
  // The language already stored is not applied again.
  if (std::holds_alternative<rq::SetLanguage>(request) &&
      (*next)->language == engine.settings.language)
    co_return std::string();
  const core::Settings before = engine.settings;
  core::Settings after = **next;
  if (auto applied = co_await runtime::apply_settings(engine, std::move(**next)); !applied)
    co_return std::unexpected(std::move(applied.error()));
  co_return settings_notice(request, before, after, language);
}

StatusSnapshot status_view(const core::control::Snapshot& snapshot) {
  StatusSnapshot status;
  status.running = snapshot.running;
  status.mode = snapshot.mode;
  status.tun = snapshot.tun;
  status.system_proxy = snapshot.system_proxy;
  status.active_group = snapshot.active_group;
  status.active_node = snapshot.active_node;
  for (const auto& [name, proxy] : snapshot.proxies.proxies) {
    const std::string key(name.view());
    ProxyRecord record{std::string(proxy.type.view()), proxy.history};
    status.proxies.emplace(key, std::move(record));
    if (proxy.all.empty()) continue;
    ProxyGroupStatus group;
    group.type = std::string(proxy.type.view());
    for (const auto& member : proxy.all)
      group.members.emplace_back(member.view());
    if (!proxy.now.view().empty()) group.selected = std::string(proxy.now.view());
    status.groups.emplace(key, std::move(group));
  }
  for (const auto& c : snapshot.connections.connections) {
    ConnectionStatus row;
    row.id = c.id;
    row.start = c.start;
    row.upload = c.upload;
    row.download = c.download;
    row.host = c.metadata.host;
    row.sniff_host = c.metadata.sniff_host;
    row.destination_ip = c.metadata.destination_ip;
    row.destination_port = c.metadata.destination_port;
    row.network = std::string(c.metadata.network.text());
    row.process = c.metadata.process;
    row.chains = c.chains;
    row.rule = c.rule;
    row.rule_payload = c.rule_payload;
    status.connections.push_back(std::move(row));
  }
  for (const auto& rule : snapshot.rules.rules)
    status.rules.push_back(rule.payload.empty()
                               ? rule.type + "," + rule.proxy
                               : rule.type + "," + rule.payload + "," + rule.proxy);
  status.logs = snapshot.logs;
  status.protection.text = snapshot.protection_status.message;
  status.protection.state = static_cast<std::uint8_t>(snapshot.protection_status.state);
  if (snapshot.subscription_failure)
    status.failure = FailureRecord{snapshot.subscription_failure->message, {}};
  status.connection_count = snapshot.connection_count;
  status.upload_rate = snapshot.upload_rate;
  status.download_rate = snapshot.download_rate;
  status.upload_total = snapshot.connections.upload_total;
  status.download_total = snapshot.connections.download_total;
  return status;
}

asio::awaitable<BackendReply> execute_command(RequestInput input,
                                              std::shared_ptr<PlatformServices> platform) {
  std::optional<Notice> precomputed = co_await import_outcome(input);
  EngineGuard guard = co_await runtime::lock_engine(input.engine);
  runtime::Engine& engine = guard.engine();
  const BackendRequest& request = input.request;
  if (is_network_affecting(request)) runtime::bump_engine_revision(engine);

  BackendReply reply;
  reply.scope = input.scope;
  Notice outcome =
      co_await run_request(request, engine, std::move(precomputed), input.language, *platform);
  reply.failed = !outcome;
  reply.message = outcome ? std::move(*outcome) : outcome.error().chain_text();

  // The rules page takes no core data from the poll.
  const Scope poll_scope = input.scope == Scope::Rules ? Scope::Other : input.scope;
  core::Result<runtime::Snapshot> status = co_await runtime::poll_core_status(
      engine, static_cast<core::control::Scope>(poll_scope), input.window_shown);
  if (status) {
    reply.snapshot = status_view(*status);
  } else if (!reply.failed && reply.message.empty()) {
    reply.failed = true;
    reply.message = status.error().chain_text();
  }

  const bool revision_moved = runtime::engine_revision(engine) != input.backend_revision;
  // A successful switch counts even when the host already believed the
  // protection on.
  reply.protection_changed =
      (std::holds_alternative<rq::SetProtection>(request) && outcome.has_value()) ||
      input.protection_on != engine.settings.claude_protection.has_value();
  if (auto target = rules_target(input, engine, revision_moved)) {
    core::Result<core::RuleDocument> document = co_await runtime::rule_document(engine, *target);
    if (document) {
      auto rules = std::make_shared<RulesSnapshot>();
      rules->profile_id = *target;
      rules->builtin = document->builtin;
      rules->document = std::move(*document);
      reply.rules = std::move(rules);
    } else {
      reply.failed = true;
      reply.message = document.error().chain_text();
    }
  }
  if (reply.failed) runtime::engine_log(engine, reply.message);

  const bool updated = std::holds_alternative<rq::UpdateProfile>(request) && !reply.failed;
  if (is_route_affecting(request) || revision_moved || updated) {
    auto nodes = co_await runtime::tray_nodes(engine);
    if (nodes && *nodes) reply.tray_nodes = tray_menu(**nodes);
  }

  reply.revision = runtime::engine_revision(engine);
  reply.remote = runtime::engine_is_remote(engine);
  reply.settings = engine.settings;
  reply.geodata_text = core::geodata_summary_text(engine.geo);
  if (!holds_any<rq::Refresh, rq::LoadRules>(request) || revision_moved)
    reply.profiles = engine.profiles;
  reply.running = runtime::core_running(engine);
  reply.autostart_enabled = platform->autostart_enabled().value_or(false);
  reply.closes_profile_dialog = std::holds_alternative<rq::SaveProfile>(request);
  reply.clears_import_draft = std::holds_alternative<rq::ImportSubscription>(request);
  reply.views_stale = updated;
  reply.start_attempted = std::holds_alternative<rq::StartCore>(request);
  reply.replace_rules_draft = std::holds_alternative<rq::SaveRules>(request) && outcome.has_value();
  reply.network_changed = is_network_affecting(request);
  co_return reply;
}

}  // namespace vantrell::desktop
