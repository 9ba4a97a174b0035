#include "desktop-shell/tray/tray_menu.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace vantrell::shell {

namespace {

using core::Language;

struct Label {
  std::string_view chinese;
  std::string_view english;
};

constexpr Label kShow{"显示窗口", "Show window"};
constexpr Label kRouting{"运行模式", "Routing mode"};
constexpr Label kRule{"规则模式", "Rule mode"};
constexpr Label kGlobal{"全局模式", "Global mode"};
constexpr Label kDirect{"直连模式", "Direct mode"};
constexpr Label kProxy{"代理模式", "Proxy mode"};
constexpr Label kSystemProxy{"系统代理", "System proxy"};
constexpr Label kTun{"TUN 模式", "TUN mode"};
constexpr Label kOff{"关闭", "Off"};
constexpr Label kNodes{"节点", "Nodes"};
constexpr Label kLoadNodes{"加载节点菜单", "Load node menu"};
constexpr Label kSpeedOff{"托盘速度显示已关闭", "Tray speed display is off"};
constexpr Label kQuit{"退出", "Quit"};
constexpr Label kNoGroup{"当前路由没有可手动选择的组",
                         "The current route has no manually selectable group"};
constexpr Label kMoreNodes{"更多节点请在代理页选择", "Open the Proxies page for more nodes"};
constexpr Label kRefreshNodes{"刷新节点菜单", "Refresh node menu"};

std::string text(Language language, Label label) {
  return std::string(core::uses_chinese(language) ? label.chinese : label.english);
}

std::int32_t add_item(TrayModel& model, std::int32_t parent, MenuItem item) {
  const std::int32_t id = model.next_id++;
  model.items[id] = std::move(item);
  model.items[parent].children.push_back(id);
  return id;
}

MenuItem plain(std::string label, bool enabled = true) {
  MenuItem item;
  item.label = std::move(label);
  item.enabled = enabled;
  return item;
}

MenuItem check(std::string label, bool enabled, bool checked) {
  MenuItem item = plain(std::move(label), enabled);
  item.checkable = true;
  item.checked = checked;
  return item;
}

MenuItem submenu(std::string label) {
  MenuItem item = plain(std::move(label));
  item.submenu = true;
  return item;
}

// Sets a field and notes the item when it changed.
template <class T>
void set(TrayModel& model, TrayChanges& changes, std::int32_t id, T MenuItem::*field, T value) {
  MenuItem& item = model.items.at(id);
  if (item.*field == value) return;
  item.*field = std::move(value);
  if (std::find(changes.items.begin(), changes.items.end(), id) == changes.items.end())
    changes.items.push_back(id);
}

void relabel(TrayModel& model, TrayChanges& changes, Language language) {
  const auto& ids = model.ids;
  const std::pair<std::int32_t, Label> labels[] = {{ids.show, kShow},
                                                   {ids.routing, kRouting},
                                                   {ids.rule, kRule},
                                                   {ids.global, kGlobal},
                                                   {ids.direct, kDirect},
                                                   {ids.proxy, kProxy},
                                                   {ids.system_proxy, kSystemProxy},
                                                   {ids.tun, kTun},
                                                   {ids.off, kOff},
                                                   {ids.quit, kQuit}};
  for (const auto& [id, label] : labels)
    set(model, changes, id, &MenuItem::label, text(language, label));
}

void rebuild_nodes(TrayModel& model, const TrayState& state, TrayBridge& bridge) {
  const Language language = state.language;
  const std::int32_t parent = model.ids.nodes;
  bridge.edit_table([&](MenuTable& table) {
    std::erase_if(table, [](const auto& row) {
      return std::holds_alternative<tray_command::SelectNode>(row.second) ||
             std::holds_alternative<tray_command::RefreshNodes>(row.second);
    });
    for (std::int32_t child : model.items[parent].children)
      model.items.erase(child);
    model.items[parent].children.clear();
    model.node_items.clear();
    const TrayNodes* nodes = state.nodes.get();
    if (!nodes) {
      model.items[parent].label = text(language, kNodes);
      add_item(model, parent, plain(text(language, kNoGroup), false));
    } else {
      const std::string head = text(language, kNodes);
      model.items[parent].label =
          nodes->locked ? fmt::format("{} · {} · {}", head, nodes->group,
                                      core::uses_chinese(language) ? "已锁定" : "Locked")
                        : fmt::format("{} · {}", head, nodes->group);
      const std::size_t shown = std::min(nodes->nodes.size(), kTrayNodeItemLimit);
      for (std::size_t i = 0; i < shown; ++i) {
        const std::string& name = nodes->nodes[i];
        const std::int32_t id = add_item(
            model, parent, check(name, state.running && !nodes->locked, name == nodes->selected));
        model.node_items.push_back(id);
        table.emplace_back(id, tray_command::SelectNode{nodes->group, name});
      }
      if (nodes->total > shown) add_item(model, parent, plain(text(language, kMoreNodes), false));
    }
    const std::int32_t refresh =
        add_item(model, parent, plain(text(language, kRefreshNodes), state.running));
    table.emplace_back(refresh, tray_command::RefreshNodes{});
  });
  model.shown_nodes = state.nodes;
  model.nodes_built = true;
  ++model.revision;
}

}  // namespace

std::string format_rate(std::uint64_t bytes_per_second) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (bytes_per_second < kMiB) return fmt::format("{}K/s", bytes_per_second / 1024);
  return fmt::format("{:.1f}M/s", static_cast<double>(bytes_per_second) / kMiB);
}

std::string rates_text(const TrayRates& rates) {
  return fmt::format("↑ {}  ↓ {}", format_rate(rates.upload), format_rate(rates.download));
}

TrayModel build_tray_menu(Language language, TrayBridge& bridge) {
  TrayModel model;
  model.language = language;
  model.items[0] = submenu({});
  auto& ids = model.ids;
  MenuTable table;
  ids.show = add_item(model, 0, plain(text(language, kShow)));
  table.emplace_back(ids.show, tray_command::ShowWindow{});
  ids.routing = add_item(model, 0, submenu(text(language, kRouting)));
  ids.rule = add_item(model, ids.routing, check(text(language, kRule), false, false));
  ids.global = add_item(model, ids.routing, check(text(language, kGlobal), false, false));
  ids.direct = add_item(model, ids.routing, check(text(language, kDirect), false, false));
  table.emplace_back(ids.rule, tray_command::RoutingRule{});
  table.emplace_back(ids.global, tray_command::RoutingGlobal{});
  table.emplace_back(ids.direct, tray_command::RoutingDirect{});
  ids.proxy = add_item(model, 0, submenu(text(language, kProxy)));
  ids.system_proxy = add_item(model, ids.proxy, check(text(language, kSystemProxy), false, false));
  ids.tun = add_item(model, ids.proxy, check(text(language, kTun), false, false));
  ids.off = add_item(model, ids.proxy, check(text(language, kOff), true, true));
  table.emplace_back(ids.system_proxy, tray_command::SystemProxy{});
  table.emplace_back(ids.tun, tray_command::Tun{});
  table.emplace_back(ids.off, tray_command::ProxyOff{});
  ids.nodes = add_item(model, 0, submenu(text(language, kNodes)));
  const std::int32_t load = add_item(model, ids.nodes, plain(text(language, kLoadNodes)));
  table.emplace_back(load, tray_command::RefreshNodes{});
  ids.speed = add_item(model, 0, plain(text(language, kSpeedOff), false));
  ids.quit = add_item(model, 0, plain(text(language, kQuit)));
  table.emplace_back(ids.quit, tray_command::Quit{});
  bridge.replace_table(std::move(table));
  return model;
}

TrayChanges apply_tray_state(TrayModel& model, const TrayState& state, TrayBridge& bridge) {
  TrayChanges changes;
  const auto& ids = model.ids;

  const int image = state.tun ? 2 : state.system_proxy ? 1 : 0;
  changes.image = image != model.image;
  model.image = image;
  const std::string title = state.rates ? rates_text(*state.rates) : "Vantrell";
  const std::string tooltip = state.rates ? "Vantrell · " + title : "Vantrell";
  changes.title = title != model.title;
  changes.tooltip = tooltip != model.tooltip;
  model.title = title;
  model.tooltip = tooltip;

  const bool language_changed = state.language != model.language;
  if (language_changed) {
    relabel(model, changes, state.language);
    model.language = state.language;
  }

  const std::pair<std::int32_t, std::string_view> routes[] = {
      {ids.rule, "rule"}, {ids.global, "global"}, {ids.direct, "direct"}};
  for (const auto& [id, key] : routes) {
    set(model, changes, id, &MenuItem::checked, state.running && state.mode == key);
    set(model, changes, id, &MenuItem::enabled, state.running);
  }
  set(model, changes, ids.system_proxy, &MenuItem::checked, state.system_proxy);
  set(model, changes, ids.system_proxy, &MenuItem::enabled, state.running);
  set(model, changes, ids.tun, &MenuItem::checked, state.tun);
  set(model, changes, ids.tun, &MenuItem::enabled, state.running);
  set(model, changes, ids.off, &MenuItem::checked, !state.system_proxy && !state.tun);

  set(model, changes, ids.speed, &MenuItem::label,
      state.rates ? rates_text(*state.rates) : text(state.language, kSpeedOff));

  if (language_changed || !model.nodes_built || !same_nodes(model.shown_nodes, state.nodes)) {
    rebuild_nodes(model, state, bridge);
    changes.layout = true;
  } else if (const TrayNodes* nodes = state.nodes.get()) {
    for (std::int32_t id : model.node_items) {
      const bool selected = model.items.at(id).label == nodes->selected;
      set(model, changes, id, &MenuItem::checked, selected);
      set(model, changes, id, &MenuItem::enabled, state.running && !nodes->locked);
    }
  }
  // The last item of the node submenu is "Refresh node menu" once it was
  // rebuilt; it works only while the core runs.
  set(model, changes, model.items.at(ids.nodes).children.back(), &MenuItem::enabled, state.running);
  return changes;
}

}  // namespace vantrell::shell
