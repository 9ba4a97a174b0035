#pragma once

// The fonts the UI process brings along or chooses itself: the colour emoji
// font built into the program, put ahead of the system's fonts for emoji,
// sans-serif and system-ui text so that emoji look the same on every
// desktop, and the YAML document view's monospace family.

#include <QString>
#include <QStringList>

#include <expected>
#include <span>
#include <string>

namespace vantrell::ui {

// The built-in font file (Noto Color Emoji) as the program holds it.
std::span<const char> builtin_emoji_font_data();

// Registers the built-in emoji font from the program's own bytes (no copy,
// no file) and puts its families first in the generic families "emoji",
// "sans-serif" and "system-ui", ahead of what they listed before (without
// listing them twice). The registration happens once per process; later
// calls report its outcome. Fails with "无法注册内置 emoji 字体".
std::expected<void, std::string> register_builtin_emoji_font();

// The font family of the YAML document view: the system's first monospace
// family, or "Source Han Sans CN" where the system has none.
QString yaml_font_family();

// The families of the generic family `generic` after `registered` were put
// in front of `previous` (exposed for its tests).
QStringList families_with_first(const QStringList& registered, const QStringList& previous);

}  // namespace vantrell::ui
