#include "desktop-ui/fonts/builtin_fonts.hpp"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>

#include <optional>

#ifndef VANTRELL_EMOJI_FONT_FILE
#error "VANTRELL_EMOJI_FONT_FILE names the emoji font built into the program"
#endif

// The font file becomes read-only data of the program at build time.
__asm__(
    ".section .rodata.vantrell_emoji_font,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl vantrell_emoji_font_begin\n"
    ".hidden vantrell_emoji_font_begin\n"
    "vantrell_emoji_font_begin:\n"
    ".incbin \"" VANTRELL_EMOJI_FONT_FILE
    "\"\n"
    ".globl vantrell_emoji_font_end\n"
    ".hidden vantrell_emoji_font_end\n"
    "vantrell_emoji_font_end:\n"
    ".previous\n");

extern "C" const char vantrell_emoji_font_begin[];
extern "C" const char vantrell_emoji_font_end[];

namespace vantrell::ui {

namespace {

constexpr const char* kRegistrationFailed = "无法注册内置 emoji 字体";
constexpr const char* kYamlFallbackFamily = "Source Han Sans CN";

}  // namespace

std::span<const char> builtin_emoji_font_data() {
  return {vantrell_emoji_font_begin, vantrell_emoji_font_end};
}

QStringList families_with_first(const QStringList& registered, const QStringList& previous) {
  QStringList families = registered;
  for (const QString& family : previous) {
    // Family names compare without case (the collection lowers them).
    if (!families.contains(family, Qt::CaseInsensitive)) families.push_back(family);
  }
  return families;
}

std::expected<void, std::string> register_builtin_emoji_font() {
  static std::optional<QStringList> registered;
  if (!registered) {
    const auto bytes = builtin_emoji_font_data();
    // Refers to the program's bytes; the font collection keeps this handle
    // and reads the font from it for as long as the process runs.
    const QByteArray data =
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const int id = QFontDatabase::addApplicationFontFromData(data);
    registered = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (!registered->isEmpty()) {
      for (const char* generic : {"emoji", "sans-serif", "system-ui"}) {
        const QString name = QString::fromLatin1(generic);
        const QStringList families = families_with_first(*registered, QFont::substitutes(name));
        QFont::removeSubstitutions(name);
        QFont::insertSubstitutions(name, families);
      }
    }
  }
  if (registered->isEmpty()) return std::unexpected(std::string(kRegistrationFailed));
  return {};
}

QString yaml_font_family() {
  QString family = QFont::substitutes(QStringLiteral("monospace")).value(0);
  if (family.isEmpty()) family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  if (!family.isEmpty() && QFontDatabase::hasFamily(family)) return family;
  return QString::fromLatin1(kYamlFallbackFamily);
}

}  // namespace vantrell::ui
