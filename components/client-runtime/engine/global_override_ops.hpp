#pragma once

// The engine side of the global override editor: the document `merge.yaml`
// with its revision, a draft checked by the core without writing anything,
// and a draft saved together with the on/off switch. Two guards keep one
// client from overwriting another's work: the revision of the document the
// editor was opened with, and the settings on disk compared with the
// engine's (a settings.json changed behind the engine's back is never
// overwritten).

#include <boost/asio/awaitable.hpp>

#include "client-core/config/documents.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct Engine;

// merge.yaml (the empty text when missing; "覆写草稿不是普通文件" for a path
// that is no regular file; the 128 KiB limit) with its revision and the
// engine's switch.
boost::asio::awaitable<core::Result<core::OverrideDocument>> global_override_document(
    Engine& engine);

// The protection lock of the engine's and of the saved settings ("请先关闭 Claude
// 保护；保护期间锁定网络修改和更新"), the load error of settings.json, and
// "设置已变更，请重新打开全局覆写" when it differs from the engine's settings.
boost::asio::awaitable<core::Result<void>> global_override_changed_error(Engine& engine);

// The settings guard, the draft's revision and parse, then the core's check
// of the active profile's configuration with the draft as override (also
// when the change switches it off): "尚未选择订阅", "订阅不存在", the read
// error, "内核拒绝全局覆写，请检查规则和规则集配置". The built-in profile
// succeeds without the core. Writes nothing.
boost::asio::awaitable<core::Result<void>> check_global_override(Engine& engine,
                                                                 core::Change change);

// Under protection-transition.lock ("Claude 保护或登录自启动正在切换，请稍后重试"):
// the settings guard, the draft's revision and parse, then merge.yaml and
// settings.json (with the new switch) in one transaction, through the core
// when the profile is not built in and the switch is or was on, else files
// only ("配置写入失败" after a failed apply). On success the engine's
// settings take the switch and the revision is bumped.
boost::asio::awaitable<core::Result<void>> save_global_override(Engine& engine,
                                                                core::Change change);

}  // namespace vantrell::runtime
